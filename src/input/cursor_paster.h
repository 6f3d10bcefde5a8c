#pragma once
#include <QString>
#include <QStringList>

namespace quillsong {

// Inserts text at the cursor of the focused X11 (or XWayland) window: the text goes
// on the clipboard, Ctrl+V (Ctrl+Shift+V in terminals) is sent through XTest 0.05 s
// later, under a layout group with a Latin V when the current one has none, and the
// user's clipboard (every format) comes back once the target has fetched the text,
// at the latest after "clipboardRestoreDelay" (at least 0.25 s), unless
// "copyToClipboard" is on. What another client copies meanwhile is kept; a second
// paste before the restore keeps the first saved contents. When no keystroke can be
// sent the user is told and the text stays on the clipboard. On a Wayland session
// whose compositor offers data control, WaylandPaster does the work instead.
namespace CursorPaster {
void pasteAtCursor(const QString& text);
// The Return key for auto-send, with the modifiers the user holds released around it.
void pressReturn();
// Whether a clipboard restore is still due (for tests and diagnostics).
bool isRestorePending();
// Whether one of a window's names (WM_CLASS, app id) is a terminal's, which pastes
// with Ctrl+Shift+V.
bool isTerminal(const QStringList& names);
}  // namespace CursorPaster

}  // namespace quillsong
