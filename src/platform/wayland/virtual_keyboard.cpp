#include "platform/wayland/virtual_keyboard.h"

#include "platform/log/log.h"
#include "platform/wayland/wayland_connection.h"

#include "virtual-keyboard-unstable-v1-client-protocol.h"

#include <QElapsedTimer>

#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstring>

namespace quillsong {
namespace {
const Log& virtualKeyboardLog() {
    static const Log log("WaylandKeyboard");
    return log;
}

quint32 timestamp() {
    static QElapsedTimer clock;
    if (!clock.isValid()) clock.start();
    return quint32(clock.elapsed());
}
}  // namespace

WaylandVirtualKeyboard::WaylandVirtualKeyboard(WaylandConnection& connection) : m_connection(connection) {
    if (!connection.isConnected() || !connection.seat()) return;
    m_manager =
        static_cast<zwp_virtual_keyboard_manager_v1*>(connection.bind(&zwp_virtual_keyboard_manager_v1_interface, 1));
    if (!m_manager) return;
    m_context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    const xkb_rule_names names{nullptr, nullptr, "us", nullptr, nullptr};
    m_keymap = m_context ? xkb_keymap_new_from_names(m_context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
    char* text = m_keymap ? xkb_keymap_get_as_string(m_keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
    if (!text) {
        virtualKeyboardLog().error(QStringLiteral("Cannot compile a US keymap for the virtual keyboard"));
        return;
    }
    const size_t size = std::strlen(text) + 1;
    const int fd = ::memfd_create("quillsong-keymap", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    const bool stored = fd >= 0 && ::write(fd, text, size) == ssize_t(size) &&
                        ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) == 0;
    std::free(text);
    if (!stored) {
        if (fd >= 0) ::close(fd);
        virtualKeyboardLog().error(QStringLiteral("Cannot store the virtual keyboard's keymap"));
        return;
    }
    m_keymapFd = fd;
    m_keymapSize = quint32(size);
    m_keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(m_manager, connection.seat());
    sendKeymap();
    if (!connection.roundtrip()) {
        virtualKeyboardLog().error(QStringLiteral("The compositor refused a virtual keyboard"));
        m_keyboard = nullptr;  // gone with the connection
    }
}

WaylandVirtualKeyboard::~WaylandVirtualKeyboard() {
    if (m_keyboard && m_connection.isConnected()) zwp_virtual_keyboard_v1_destroy(m_keyboard);
    if (m_manager) zwp_virtual_keyboard_manager_v1_destroy(m_manager);
    m_connection.flush();
    if (m_keymapFd >= 0) ::close(m_keymapFd);
    if (m_keymap) xkb_keymap_unref(m_keymap);
    if (m_context) xkb_context_unref(m_context);
}

quint32 WaylandVirtualKeyboard::modifierMask(quint32 key) const {
    const char* name = nullptr;
    switch (key) {
    case KEY_LEFTCTRL:
    case KEY_RIGHTCTRL: name = XKB_MOD_NAME_CTRL; break;
    case KEY_LEFTSHIFT:
    case KEY_RIGHTSHIFT: name = XKB_MOD_NAME_SHIFT; break;
    case KEY_LEFTALT:
    case KEY_RIGHTALT: name = XKB_MOD_NAME_ALT; break;
    case KEY_LEFTMETA:
    case KEY_RIGHTMETA: name = XKB_MOD_NAME_LOGO; break;
    default: return 0;
    }
    const xkb_mod_index_t index = xkb_keymap_mod_get_index(m_keymap, name);
    return index == XKB_MOD_INVALID ? 0 : (1u << index);
}

void WaylandVirtualKeyboard::sendKeymap() {
    zwp_virtual_keyboard_v1_keymap(m_keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, m_keymapFd, m_keymapSize);
}

void WaylandVirtualKeyboard::sendModifiers(quint32 depressed) {
    zwp_virtual_keyboard_v1_modifiers(m_keyboard, depressed, 0, 0, 0);
}

bool WaylandVirtualKeyboard::sendChord(const QList<quint32>& modifierKeys, quint32 key) {
    if (!m_keyboard || !m_connection.isConnected()) return false;
    // Requests are taken in order: the keys below are read with our US keymap, even
    // when the compositor has put the user's layout on this keyboard meanwhile.
    sendKeymap();
    quint32 mask = 0;
    for (const quint32 modifier : modifierKeys) {
        zwp_virtual_keyboard_v1_key(m_keyboard, timestamp(), modifier, WL_KEYBOARD_KEY_STATE_PRESSED);
        mask |= modifierMask(modifier);
        sendModifiers(mask);
    }
    zwp_virtual_keyboard_v1_key(m_keyboard, timestamp(), key, WL_KEYBOARD_KEY_STATE_PRESSED);
    zwp_virtual_keyboard_v1_key(m_keyboard, timestamp(), key, WL_KEYBOARD_KEY_STATE_RELEASED);
    for (auto it = modifierKeys.crbegin(); it != modifierKeys.crend(); ++it) {
        zwp_virtual_keyboard_v1_key(m_keyboard, timestamp(), *it, WL_KEYBOARD_KEY_STATE_RELEASED);
        mask &= ~modifierMask(*it);
        sendModifiers(mask);
    }
    m_connection.flush();
    return true;
}

}  // namespace quillsong
