#pragma once
// The desktop's own settings application, opened at the page for a permission: GNOME
// (and desktops built on its control centre), KDE Plasma and Xfce. Elsewhere, or when
// the program is missing, the caller shows `hint` instead.
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quillsong::DesktopSettings {

// What a permission card asks for: "microphone", "accessibility" or "screen".
struct Command {
    QString program;
    QStringList arguments;
    bool operator==(const Command&) const = default;
};

// The command for `pane` on the desktop named by `currentDesktop` (XDG_CURRENT_DESKTOP,
// a colon-separated list), when that desktop's program is found by `findProgram`.
std::optional<Command> command(const QString& pane, const QString& currentDesktop,
                               const std::function<bool(const QString&)>& findProgram);
// Which setting to change, in words, for desktops without a known settings application.
QString hint(const QString& pane);

// Starts the settings for `pane` on this desktop; false when nothing could be started.
bool open(const QString& pane);

}  // namespace quillsong::DesktopSettings
