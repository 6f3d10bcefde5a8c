#include "platform/wayland/seat_keymap.h"

#include "platform/log/log.h"
#include "platform/wayland/wayland_connection.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>

namespace quillsong {
namespace {
const Log& seatKeymapLog() {
    static const Log log("Wayland");
    return log;
}
constexpr quint32 kEvdevOffset = 8;  // xkb key codes are evdev codes plus 8
}  // namespace

struct SeatKeymap::Listener {
    static void keymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
        if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) static_cast<SeatKeymap*>(data)->takeKeymap(fd, size);
        ::close(fd);
    }
    static void enter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {}
    static void leave(void*, wl_keyboard*, uint32_t, wl_surface*) {}
    static void key(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t) {}
    static void modifiers(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
    static void repeatInfo(void*, wl_keyboard*, int32_t, int32_t) {}
};

SeatKeymap::SeatKeymap(WaylandConnection& connection) : m_connection(connection) {
    // The seat is bound at version 1, where asking a seat without a keyboard for one
    // is no error, and sway answers with the keymap even then (it does not count virtual
    // keyboards among its capabilities). Mutter 43 closes every client's connection when
    // asked while it has no keyboard: elsewhere the seat must announce one first.
    if (!connection.isConnected() || !connection.seat()) return;
    const bool announcesKeyboard = connection.seatCapabilities() & WL_SEAT_CAPABILITY_KEYBOARD;
    const bool offersVirtualKeyboards = connection.globalVersion("zwp_virtual_keyboard_manager_v1") > 0;
    if (announcesKeyboard || offersVirtualKeyboards) {
        bindKeyboard();
        connection.roundtrip();  // the keymap comes at once
        return;
    }
    // Asked for outside the Wayland dispatch that announced the keyboard.
    m_capabilities = QObject::connect(
        &connection, &WaylandConnection::seatCapabilitiesChanged, &connection,
        [this] {
            if (m_keyboard || !(m_connection.seatCapabilities() & WL_SEAT_CAPABILITY_KEYBOARD)) return;
            seatKeymapLog().info(QStringLiteral("The seat has a keyboard now; reading its keymap"));
            bindKeyboard();
            m_connection.flush();
        },
        Qt::QueuedConnection);
}

void SeatKeymap::bindKeyboard() {
    m_context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    m_keyboard = wl_seat_get_keyboard(m_connection.seat());
    static const wl_keyboard_listener listener = {&Listener::keymap, &Listener::enter,     &Listener::leave,
                                                  &Listener::key,    &Listener::modifiers, &Listener::repeatInfo};
    wl_keyboard_add_listener(m_keyboard, &listener, this);
}

SeatKeymap::~SeatKeymap() {
    QObject::disconnect(m_capabilities);
    if (m_keyboard && m_connection.isConnected()) {
        wl_keyboard_destroy(m_keyboard);
        m_connection.flush();
    }
    if (m_keymap) xkb_keymap_unref(m_keymap);
    if (m_context) xkb_context_unref(m_context);
}

void SeatKeymap::takeKeymap(int fd, quint32 size) {
    if (!m_context || size == 0) return;
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED) return;
    xkb_keymap* keymap = xkb_keymap_new_from_buffer(m_context, static_cast<const char*>(mapped), size - 1,
                                                    XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    ::munmap(mapped, size);
    if (!keymap) {
        seatKeymapLog().error(QStringLiteral("The seat's keymap does not compile"));
        return;
    }
    if (m_keymap) xkb_keymap_unref(m_keymap);
    m_keymap = keymap;
}

std::optional<quint32> SeatKeymap::keyFor(xkb_keymap* keymap, quint32 keysym) {
    if (!keymap || keysym == 0) return std::nullopt;
    const xkb_keycode_t first = xkb_keymap_min_keycode(keymap);
    const xkb_keycode_t last = xkb_keymap_max_keycode(keymap);
    const xkb_layout_index_t layouts = xkb_keymap_num_layouts(keymap);
    for (xkb_layout_index_t layout = 0; layout < layouts; ++layout) {
        for (xkb_keycode_t code = std::max<xkb_keycode_t>(first, kEvdevOffset); code <= last; ++code) {
            if (layout >= xkb_keymap_num_layouts_for_key(keymap, code)) continue;
            const xkb_keysym_t* syms = nullptr;
            const int count = xkb_keymap_key_get_syms_by_level(keymap, code, layout, 0, &syms);
            for (int i = 0; i < count; ++i)
                if (syms[i] == keysym) return code - kEvdevOffset;
        }
    }
    return std::nullopt;
}

quint32 SeatKeymap::usSymbol(quint32 usKey) {
    static xkb_keymap* const us = [] {
        xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        const xkb_rule_names names{nullptr, nullptr, "us", nullptr, nullptr};
        xkb_keymap* keymap =
            context ? xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
        if (context) xkb_context_unref(context);
        return keymap;  // kept for the process
    }();
    if (!us) return 0;
    const xkb_keysym_t* syms = nullptr;
    return xkb_keymap_key_get_syms_by_level(us, usKey + kEvdevOffset, 0, 0, &syms) > 0 ? syms[0] : 0;
}

quint32 SeatKeymap::translate(quint32 usKey) const {
    if (!m_keymap) return usKey;
    return keyFor(m_keymap, usSymbol(usKey)).value_or(usKey);
}

}  // namespace quillsong
