#pragma once
#include <QString>

#include "platform/notifications/toast_presenter.h"

namespace quillsong {

class UserDefaults;

// Inserts text at the cursor of the focused X11 (or XWayland) window: the text goes
// on the clipboard (for a terminal also on PRIMARY), the window's paste chord is sent
// through XTest 0.05 s later (Ctrl+V; for terminals Ctrl+Shift+V or, in the xterm
// family, Shift+Insert), under a layout group with a Latin V when the current one has
// none, and the user's clipboard and PRIMARY (every format) come back once the target
// has fetched the text, at the latest after "clipboardRestoreDelay" (at least 0.25 s),
// unless "copyToClipboard" is on. A selection another client took meanwhile is kept; a
// second paste before the restore keeps the first saved contents. When no keystroke
// can be sent the user is told and the text stays on the clipboard. On a Wayland
// session whose compositor offers data control, WaylandPaster does the work instead;
// where the desktop portal's keyboard exists, it types the chord in place of XTest.
// The settings come from `defaults`, the application's settings store (the session's
// WaylandPaster is made over the first one given).
namespace CursorPaster {
// What becomes of the clipboard after the paste: the user's contents come back, or
// the pasted text stays (when nothing else keeps it, as a history entry that could
// not be saved).
enum class Clipboard { restore, keep };
// A paste that cannot be made is told through `toasts`.
void pasteAtCursor(const QString& text, UserDefaults& defaults, Clipboard after = Clipboard::restore,
                   ToastPresenter& toasts = ToastPresenter::logOnly());
// A paste of `pasteAtCursor` is coming shortly: the user's clipboard, which it saves for
// the restore, and the focused window's class are read now (another client's contents
// take several round trips). The paste uses what was read unless the clipboard has
// changed or another window has the focus; nothing is sent.
void preparePaste(UserDefaults& defaults);
// The Return key for auto-send, with the modifiers the user holds released around it.
void pressReturn(UserDefaults& defaults);
// Whether a clipboard restore is still due (for tests and diagnostics).
bool isRestorePending(UserDefaults& defaults);
}  // namespace CursorPaster

}  // namespace quillsong
