#pragma once
#include <QMetaObject>
#include <QtGlobal>

#include <optional>

struct wl_keyboard;
struct xkb_context;
struct xkb_keymap;

namespace quillsong {

class WaylandConnection;

// The keymap the compositor gives the seat's keyboard (sent to every client, focused
// or not), to find the keys that type a symbol in the user's layout; a keyboard the
// seat gains later (a remote desktop session's, on a seat with none) is followed.
// Main thread only.
class SeatKeymap {
public:
    explicit SeatKeymap(WaylandConnection& connection);
    ~SeatKeymap();
    SeatKeymap(const SeatKeymap&) = delete;
    SeatKeymap& operator=(const SeatKeymap&) = delete;

    bool hasKeymap() const { return m_keymap != nullptr; }
    // The key (evdev code) that types in the seat's keymap what `usKey` types on a US
    // keyboard; `usKey` itself when there is no keymap or no key types it.
    quint32 translate(quint32 usKey) const;

    // The evdev code of the first key that types `keysym` without modifiers, in the
    // first layout of `keymap` that has one.
    static std::optional<quint32> keyFor(xkb_keymap* keymap, quint32 keysym);
    // What `usKey` types without modifiers on a US keyboard; 0 when nothing.
    static quint32 usSymbol(quint32 usKey);

private:
    struct Listener;
    void takeKeymap(int fd, quint32 size);
    void bindKeyboard();

    WaylandConnection& m_connection;
    QMetaObject::Connection m_capabilities;
    wl_keyboard* m_keyboard = nullptr;
    xkb_context* m_context = nullptr;
    xkb_keymap* m_keymap = nullptr;
};

}  // namespace quillsong
