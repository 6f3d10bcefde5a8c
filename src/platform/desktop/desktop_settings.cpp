#include "platform/desktop/desktop_settings.h"

#include <QProcess>
#include <QStandardPaths>

namespace quillsong::DesktopSettings {
namespace {
enum class Desktop { gnome, kde, xfce, other };

Desktop desktopOf(const QString& currentDesktop) {
    const QStringList names = currentDesktop.toLower().split(u':', Qt::SkipEmptyParts);
    for (const QString& name : names) {
        if (name == QLatin1String("kde")) return Desktop::kde;
        if (name == QLatin1String("xfce")) return Desktop::xfce;
        if (name == QLatin1String("gnome") || name == QLatin1String("unity") || name == QLatin1String("budgie") ||
            name == QLatin1String("pantheon"))
            return Desktop::gnome;
    }
    return Desktop::other;
}

std::optional<Command> candidate(Desktop desktop, const QString& pane) {
    const bool microphone = pane == QLatin1String("microphone");
    const bool accessibility = pane == QLatin1String("accessibility");
    switch (desktop) {
    case Desktop::gnome:
        return Command{QStringLiteral("gnome-control-center"),
                       {microphone      ? QStringLiteral("sound")
                        : accessibility ? QStringLiteral("universal-access")
                                        : QStringLiteral("privacy")}};
    case Desktop::kde:
        return Command{QStringLiteral("systemsettings"),
                       {microphone      ? QStringLiteral("kcm_pulseaudio")
                        : accessibility ? QStringLiteral("kcm_access")
                                        : QStringLiteral("kcm_screenlocker")}};
    case Desktop::xfce:
        if (accessibility) return Command{QStringLiteral("xfce4-accessibility-settings"), {}};
        if (microphone) return Command{QStringLiteral("pavucontrol"), {QStringLiteral("--tab=4")}};
        return Command{QStringLiteral("xfce4-settings-manager"), {}};
    case Desktop::other: break;
    }
    return std::nullopt;
}
}  // namespace

std::optional<Command> command(const QString& pane, const QString& currentDesktop,
                               const std::function<bool(const QString&)>& findProgram) {
    std::optional<Command> found = candidate(desktopOf(currentDesktop), pane);
    if (found && !findProgram(found->program)) return std::nullopt;
    return found;
}

QString hint(const QString& pane) {
    if (pane == QLatin1String("microphone"))
        return QStringLiteral(
            "Open your desktop's sound settings (or pavucontrol) and check that an input device is "
            "present, enabled and not muted.");
    if (pane == QLatin1String("accessibility"))
        return QStringLiteral(
            "Turn on assistive technologies in your desktop's accessibility settings (on GNOME: "
            "gsettings set org.gnome.desktop.interface toolkit-accessibility true), then log out "
            "and back in.");
    return QStringLiteral("Reading the screen needs an X11 session; log in with an X11 (Xorg) session to use it.");
}

bool open(const QString& pane) {
    const std::optional<Command> found =
        command(pane, qEnvironmentVariable("XDG_CURRENT_DESKTOP"),
                [](const QString& program) { return !QStandardPaths::findExecutable(program).isEmpty(); });
    return found && QProcess::startDetached(found->program, found->arguments);
}

}  // namespace quillsong::DesktopSettings
