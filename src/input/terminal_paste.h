#pragma once
#include <QString>
#include <QStringList>

namespace quillsong {

// How the focused window pastes, known by its WM_CLASS (instance and class names).
enum class PasteChord {
    ctrlV,       // ordinary windows
    ctrlShiftV,  // VTE, Konsole, kitty, alacritty, foot, wezterm and most other terminals
    shiftInsert  // xterm, urxvt, st: they paste the PRIMARY selection
};

PasteChord pasteChordFor(const QStringList& wmClass);
inline bool isTerminal(PasteChord chord) { return chord != PasteChord::ctrlV; }
// Whether the window asks the user before it pastes `text` and then reads the text a
// second time (xfce4-terminal and Tilix for more than one line).
bool confirmsPaste(const QStringList& wmClass, const QString& text);
// "Ctrl+V", "Ctrl+Shift+V" or "Shift+Insert", as the log names them.
QString pasteChordName(PasteChord chord);

}  // namespace quillsong
