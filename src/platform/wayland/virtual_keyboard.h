#pragma once
#include "platform/wayland/key_chord_sender.h"

#include <QList>

struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;
struct xkb_context;
struct xkb_keymap;

namespace quillsong {

class WaylandConnection;

// A keyboard of our own on the seat (the virtual-keyboard protocol of wlroots
// compositors), kept for the connection's life. It carries a US keymap of its own, so
// the chords it sends mean the same whatever layout the user types with. The
// compositor may put the user's layout on it at any time (sway does on every `input`
// command that changes the layout), so the keymap goes out again right before each
// chord. Keys are evdev codes (linux/input-event-codes.h). Main thread only.
class WaylandVirtualKeyboard : public KeyChordSender {
public:
    explicit WaylandVirtualKeyboard(WaylandConnection& connection);
    ~WaylandVirtualKeyboard() override;
    WaylandVirtualKeyboard(const WaylandVirtualKeyboard&) = delete;
    WaylandVirtualKeyboard& operator=(const WaylandVirtualKeyboard&) = delete;

    bool isAvailable() const { return m_keyboard != nullptr; }
    bool canSendKeys() const override { return isAvailable(); }
    bool sendChord(const QList<quint32>& modifierKeys, quint32 key) override;

private:
    quint32 modifierMask(quint32 key) const;
    void sendModifiers(quint32 depressed);
    void sendKeymap();

    WaylandConnection& m_connection;
    zwp_virtual_keyboard_manager_v1* m_manager = nullptr;
    zwp_virtual_keyboard_v1* m_keyboard = nullptr;
    xkb_context* m_context = nullptr;
    xkb_keymap* m_keymap = nullptr;
    int m_keymapFd = -1;  // sealed: the compositor maps it each time it is sent
    quint32 m_keymapSize = 0;
};

}  // namespace quillsong
