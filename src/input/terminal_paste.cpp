#include "input/terminal_paste.h"

#include <algorithm>

namespace quillsong {
namespace {
// Terminals whose stock bindings paste with Shift+Insert only (Ctrl+Shift+V is no
// binding of theirs and reaches the shell as ^V).
const QStringList& shiftInsertClasses() {
    static const QStringList names{QStringLiteral("xterm"),  QStringLiteral("uxterm"),
                                   QStringLiteral("urxvt"),  QStringLiteral("rxvt"),
                                   QStringLiteral("urxvtc"), QStringLiteral("rxvt-unicode"),
                                   QStringLiteral("st"),     QStringLiteral("st-256color"),
                                   QStringLiteral("stterm"), QStringLiteral("eterm")};
    return names;
}

// Terminals that paste the clipboard with Ctrl+Shift+V.
const QStringList& ctrlShiftVClasses() {
    static const QStringList names{QStringLiteral("gnome-terminal"),
                                   QStringLiteral("gnome-terminal-server"),
                                   QStringLiteral("org.gnome.terminal"),
                                   QStringLiteral("org.gnome.console"),
                                   QStringLiteral("kgx"),
                                   QStringLiteral("konsole"),
                                   QStringLiteral("org.kde.konsole"),
                                   QStringLiteral("yakuake"),
                                   QStringLiteral("kitty"),
                                   QStringLiteral("alacritty"),
                                   QStringLiteral("foot"),
                                   QStringLiteral("footclient"),
                                   QStringLiteral("wezterm"),
                                   QStringLiteral("org.wezfurlong.wezterm"),
                                   QStringLiteral("terminator"),
                                   QStringLiteral("tilix"),
                                   QStringLiteral("com.gexperts.tilix"),
                                   QStringLiteral("xfce4-terminal"),
                                   QStringLiteral("qterminal"),
                                   QStringLiteral("lxterminal"),
                                   QStringLiteral("mate-terminal"),
                                   QStringLiteral("terminology"),
                                   QStringLiteral("guake"),
                                   QStringLiteral("sakura"),
                                   QStringLiteral("terminal"),
                                   QStringLiteral("ptyxis"),
                                   QStringLiteral("org.gnome.ptyxis"),
                                   QStringLiteral("contour"),
                                   QStringLiteral("cool-retro-term"),
                                   QStringLiteral("deepin-terminal"),
                                   QStringLiteral("io.elementary.terminal"),
                                   QStringLiteral("blackbox"),
                                   QStringLiteral("ghostty"),
                                   QStringLiteral("com.mitchellh.ghostty")};
    return names;
}

bool anyIn(const QStringList& wmClass, const QStringList& names) {
    return std::any_of(wmClass.cbegin(), wmClass.cend(),
                       [&](const QString& name) { return names.contains(name.toLower()); });
}
}  // namespace

PasteChord pasteChordFor(const QStringList& wmClass) {
    if (anyIn(wmClass, shiftInsertClasses())) return PasteChord::shiftInsert;
    if (anyIn(wmClass, ctrlShiftVClasses())) return PasteChord::ctrlShiftV;
    return PasteChord::ctrlV;
}

bool confirmsPaste(const QStringList& wmClass, const QString& text) {
    static const QStringList confirming{QStringLiteral("xfce4-terminal"), QStringLiteral("tilix"),
                                        QStringLiteral("com.gexperts.tilix")};
    return anyIn(wmClass, confirming) && text.contains(QLatin1Char('\n'));
}

QString pasteChordName(PasteChord chord) {
    switch (chord) {
    case PasteChord::ctrlV: return QStringLiteral("Ctrl+V");
    case PasteChord::ctrlShiftV: return QStringLiteral("Ctrl+Shift+V");
    case PasteChord::shiftInsert: return QStringLiteral("Shift+Insert");
    }
    return {};
}

}  // namespace quillsong
