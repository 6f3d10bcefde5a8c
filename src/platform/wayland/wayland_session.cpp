#include "platform/wayland/wayland_session.h"

#include "platform/portal/portal_request.h"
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
        caps.globalShortcutsPortal = Portal::interfaceVersion(QDBusConnection::sessionBus(),
                                                              QStringLiteral("org.freedesktop.portal.GlobalShortcuts"));
        caps.remoteDesktopPortal = Portal::interfaceVersion(QDBusConnection::sessionBus(),
                                                            QStringLiteral("org.freedesktop.portal.RemoteDesktop"));
    }
    return caps;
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

QStringList WaylandSession::describe(const WaylandCapabilities& caps) {
    QStringList lines;
    if (!caps.session) return lines;
    if (caps.globalShortcutsPortal > 0)
        lines << QStringLiteral(
            "Hotkeys: the desktop's global shortcuts service is available. Bind \"Toggle "
            "recorder\" and \"Push to talk\" to key combinations in the desktop's "
            "shortcut settings; a lone modifier key cannot be bound there.");
    else
        lines << QStringLiteral(
            "Hotkeys: this desktop does not pass global key presses to applications. Bind "
            "a shortcut in the desktop's settings to \"quillsong --toggle-recorder\", or to "
            "\"quillsong --recorder-press\" and \"quillsong --recorder-release\" for "
            "push-to-talk.");
    lines << QStringLiteral(
        "Hotkeys: for a lone modifier such as Right Alt on any desktop, turn on reading the keyboard "
        "devices below. It needs your user in the \"input\" group (sudo usermod -aG input $USER, then "
        "log in again).");
    if (caps.canSetClipboard() && caps.canSendKeys())
        lines << QStringLiteral(
            "Paste: works in every window. Quillsong puts the text on the clipboard, "
            "presses the paste keys and restores your clipboard afterwards.");
    else if (caps.remoteDesktopPortal > 0)
        lines << QStringLiteral(
            "Paste: Quillsong puts the text on the clipboard and presses the paste keys through the "
            "desktop's remote control service, which asks you to allow it when Quillsong starts; your "
            "clipboard comes back afterwards. If you decline, press Ctrl+V yourself after a dictation.");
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
