#pragma once
#include <QList>

namespace quillsong {

// Types key chords into the session's focused window. Keys are evdev codes
// (linux/input-event-codes.h) named as on a US keyboard: KEY_V is the key that types
// "v", whatever layout the user has; each sender maps them to what it sends.
class KeyChordSender {
public:
    virtual ~KeyChordSender() = default;
    virtual bool canSendKeys() const = 0;
    // Presses the modifier keys in order, taps `key`, releases the modifiers in
    // reverse order; false when nothing could be sent.
    virtual bool sendChord(const QList<quint32>& modifierKeys, quint32 key) = 0;
    // Where the keys need the user's consent and have none (declined, or the desktop
    // ended it): asks again, unless it asked within the last minute. True when it asked.
    virtual bool askAgain() { return false; }
};

}  // namespace quillsong
