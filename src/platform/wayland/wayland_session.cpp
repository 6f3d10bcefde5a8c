#include "platform/wayland/wayland_session.h"

#include "platform/portal/portal_request.h"
#include "platform/wayland/kwin_active_window.h"
#include "platform/wayland/sway_ipc.h"
#include "platform/wayland/wayland_connection.h"

#include <QCoreApplication>
#include <QDBusConnection>

namespace quillsong {

bool WaylandSession::isWaylandSession() {
    return qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

WaylandCapabilities WaylandSession::probe(WaylandConnection* connection, bool askPortal) {
    WaylandCapabilities caps;
    caps.session = isWaylandSession();
    caps.connected = connection && connection->isConnected();
    if (caps.connected) {
        caps.wlrDataControl = connection->globalVersion("zwlr_data_control_manager_v1") > 0;
        caps.extDataControl = connection->globalVersion("ext_data_control_manager_v1") > 0;
        caps.virtualKeyboard = connection->globalVersion("zwp_virtual_keyboard_manager_v1") > 0;
        caps.foreignToplevel = connection->globalVersion("zwlr_foreign_toplevel_manager_v1") > 0 ||
                               connection->globalVersion("ext_foreign_toplevel_list_v1") > 0;
    }
    caps.swayIpc = !SwayIpc::socketPath().isEmpty();
    if (askPortal) {
        // KWin's own globals tell that the compositor is KWin: another desktop's KWin
        // on the same bus would tell of windows that are not ours.
        const bool kwin = caps.connected && (connection->globalVersion("kde_output_device_v2") > 0 ||
                                             connection->globalVersion("org_kde_kwin_shadow_manager") > 0);
        caps.kwinScripting = !caps.swayIpc && kwin && KWinActiveWindow::isOffered();
        caps.globalShortcutsPortal = Portal::interfaceVersion(QDBusConnection::sessionBus(),
                                                              QStringLiteral("org.freedesktop.portal.GlobalShortcuts"));
        caps.remoteDesktopPortal = Portal::interfaceVersion(QDBusConnection::sessionBus(),
                                                            QStringLiteral("org.freedesktop.portal.RemoteDesktop"));
    }
    return caps;
}

std::optional<FocusedWindow> WaylandSession::focusedWindow() {
    if (!SwayIpc::socketPath().isEmpty()) return SwayIpc::focusedWindow();
    if (KWinActiveWindow* kwin = KWinActiveWindow::forSession()) return kwin->focusedWindow();
    return std::nullopt;
}

WaylandConnection* WaylandSession::sharedConnection() {
    static WaylandConnection* connection = [] {
        if (!isWaylandSession()) return static_cast<WaylandConnection*>(nullptr);
        auto* made = new WaylandConnection({}, QCoreApplication::instance());
        return made;
    }();
    return connection && connection->isConnected() ? connection : nullptr;
}

const WaylandCapabilities& WaylandSession::current() {
    static const WaylandCapabilities caps = isWaylandSession() ? probe(sharedConnection()) : WaylandCapabilities{};
    return caps;
}

bool WaylandSession::hotkeysReachApplication(const SessionOutcomes& outcomes, bool deviceHotkeyChosen) {
    return outcomes.boundShortcuts > 0 || (outcomes.deviceKeys && deviceHotkeyChosen) || outcomes.hotkeyArrived;
}

bool WaylandSession::pasteWorks(const WaylandCapabilities& caps, const SessionOutcomes& outcomes) {
    return (caps.canSetClipboard() && caps.canSendKeys()) || outcomes.keyboard == SessionOutcomes::Consent::granted;
}

QStringList WaylandSession::describe(const WaylandCapabilities& caps, const SessionOutcomes& outcomes) {
    using Consent = SessionOutcomes::Consent;
    QStringList lines;
    if (!caps.session) return lines;
    if (outcomes.shortcuts == Consent::granted && outcomes.boundShortcuts > 0) {
        lines << QStringLiteral(
            "Hotkeys: the desktop delivers Quillsong's shortcuts \"Toggle the recorder\" and \"Push to talk\" "
            "(press and release). Change their keys in the desktop's shortcut settings; a lone modifier key "
            "cannot be bound there.");
    } else if (outcomes.shortcuts == Consent::granted) {
        lines << QStringLiteral(
            "Hotkeys: the desktop registered Quillsong's shortcuts but bound no keys to them. Assign keys to "
            "\"Toggle the recorder\" and \"Push to talk\" in the desktop's shortcut settings.");
    } else if (outcomes.shortcuts == Consent::asking) {
        lines << QStringLiteral("Hotkeys: waiting for the desktop's global shortcuts service to answer.");
    } else if (caps.hasCompositorBindings()) {
        lines << QStringLiteral(
            "Hotkeys: bind keys in the compositor's configuration. For sway: \"bindsym --no-repeat "
            "Ctrl+Alt+space exec quillsong --recorder-press\" and \"bindsym --release Ctrl+Alt+space exec quillsong "
            "--recorder-release\" (tap to toggle, hold to talk), or \"bindsym Ctrl+Alt+r exec quillsong "
            "--toggle-recorder\".");
        lines << QStringLiteral(
            "Hotkeys: for Hyprland: \"bind = CTRL ALT, space, exec, quillsong --recorder-press\" and \"bindr = "
            "CTRL ALT, space, exec, quillsong --recorder-release\".");
    } else {
        lines << QStringLiteral(
            "Hotkeys: add a custom shortcut in the desktop's keyboard settings that runs \"quillsong "
            "--toggle-recorder\". The desktop runs it when the keys go down only, so it toggles the recorder: "
            "push-to-talk is not available this way.");
    }
    lines << QStringLiteral(
        "Hotkeys: for a lone modifier such as Right Alt on any desktop, turn on reading the keyboard "
        "devices below. It needs your user in the \"input\" group (sudo usermod -aG input $USER, then "
        "log in again).");
    if (caps.canSetClipboard() && caps.canSendKeys())
        lines << QStringLiteral(
            "Paste: works in every window. Quillsong puts the text on the clipboard, "
            "presses the paste keys and restores your clipboard afterwards.");
    else if (outcomes.keyboard == Consent::granted)
        lines << QStringLiteral(
            "Paste: works in every window. The desktop lets Quillsong press the paste keys through its remote "
            "control service; your clipboard comes back afterwards.");
    else if (outcomes.keyboard == Consent::refused)
        lines << QStringLiteral(
            "Paste: the desktop's request to let Quillsong press the paste keys was declined or ended. The text "
            "stays on the clipboard: press Ctrl+V yourself. Quillsong asks again at the next dictation, at most "
            "once a minute.");
    else if (outcomes.keyboard == Consent::asking || caps.remoteDesktopPortal > 0)
        lines << QStringLiteral(
            "Paste: Quillsong puts the text on the clipboard and presses the paste keys through the "
            "desktop's remote control service, which asks you to allow it; your clipboard comes back "
            "afterwards. Until you allow it, press Ctrl+V yourself after a dictation.");
    else if (caps.canSetClipboard())
        lines << QStringLiteral(
            "Paste: Quillsong can put the text on the clipboard but cannot press keys "
            "here. Press Ctrl+V yourself after a dictation.");
    else
        lines << QStringLiteral(
            "Paste: this desktop does not let Quillsong set the clipboard of other "
            "windows or press keys in them. Paste works in X11 applications only; in "
            "other windows copy the text from the history.");
    if (caps.swayIpc) lines << QStringLiteral("Power Mode: sees the focused application through sway.");
    else if (caps.kwinScripting)
        lines << QStringLiteral(
            "Power Mode: sees the focused application through KWin, and terminals get their own paste keys. "
            "Website Modes and Smart Insert read the browser's address and the text around the cursor through "
            "accessibility, which needs the accessibility switch on.");
    else
        lines << QStringLiteral(
            "Power Mode: sees the focused application when it takes part in "
            "accessibility; otherwise the Default mode applies.");
    lines << QStringLiteral(
        "Deep Context: reads the text of X11 (XWayland) windows only; a native Wayland window "
        "gives the AI no window text here.");
    return lines;
}

}  // namespace quillsong
