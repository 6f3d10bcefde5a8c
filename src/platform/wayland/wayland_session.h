#pragma once
#include "platform/wayland/focused_window.h"

#include <optional>
#include "platform/wayland/session_outcomes.h"

#include <QString>
#include <QStringList>

namespace quillsong {

class WaylandConnection;

// What the Wayland session offers, found by asking the compositor and the desktop
// portal, never by the desktop's name.
struct WaylandCapabilities {
    bool session = false;    // XDG_SESSION_TYPE=wayland or WAYLAND_DISPLAY is set
    bool connected = false;  // our own connection to the compositor works
    bool wlrDataControl = false;
    bool extDataControl = false;
    bool virtualKeyboard = false;
    bool foreignToplevel = false;
    bool swayIpc = false;
    bool kwinScripting = false;         // KWin's scripting interface, which tells its active window
    quint32 globalShortcutsPortal = 0;  // interface version; 0 when there is none
    quint32 remoteDesktopPortal = 0;

    bool canSetClipboard() const { return wlrDataControl; }
    bool canSendKeys() const { return virtualKeyboard; }
    // Key bindings of the compositor's own configuration can run our commands (sway,
    // Hyprland and other wlroots compositors).
    bool hasCompositorBindings() const { return swayIpc || virtualKeyboard; }
};

namespace WaylandSession {
bool isWaylandSession();
// The capabilities of `connection`'s compositor and of the session bus's portal.
WaylandCapabilities probe(WaylandConnection* connection, bool askPortal = true);
// The process's connection to the session's compositor, made on first use; null on
// an X11 session or when the compositor cannot be reached.
WaylandConnection* sharedConnection();
// The window with the keyboard focus as the compositor tells it (sway's IPC, KWin's
// scripting); none where the compositor tells nobody.
std::optional<FocusedWindow> focusedWindow();
// The session's capabilities, probed once.
const WaylandCapabilities& current();
// One plain sentence per ability (hotkeys, paste, clipboard, focused application),
// after what the desktop answered so far, with the advice that fits this desktop.
QStringList describe(const WaylandCapabilities& capabilities, const SessionOutcomes& outcomes = {});
// Whether a recorder hotkey reaches the application: shortcuts the desktop bound, the
// keyboard devices read for a chosen hotkey, or a hotkey or command that arrived.
bool hotkeysReachApplication(const SessionOutcomes& outcomes, bool deviceHotkeyChosen);
// Whether the paste keys reach every window: our own virtual keyboard with data
// control, or a keyboard session the desktop granted.
bool pasteWorks(const WaylandCapabilities& capabilities, const SessionOutcomes& outcomes);
}  // namespace WaylandSession

}  // namespace quillsong
