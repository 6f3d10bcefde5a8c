#pragma once
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include "platform/xtest/xtest_keyboard.h"

#include <optional>

class QSocketNotifier;
typedef struct _XDisplay Display;

namespace quillsong {

// Global keyboard and mouse events of the X session, read from a connection of its
// own: XInput 2 raw key and button events on the root window (every key, whichever
// window has the focus) and the key events of passive grabs taken with grabKey().
// Keys that other clients send through XTest (remote desktops such as x11vnc,
// on-screen keyboards, xdotool) count as the user's; only the key events this process
// sends itself (XTestKeyboard: paste chords, modifier re-presses) are dropped: each
// chord is announced once the server has processed it, the connection then reads up
// to a round trip, which the chord's events precede, and drops those events alone.
// Lives on the main thread; the connection's socket drives it, nothing polls.
class X11InputMonitor : public QObject {
    Q_OBJECT
public:
    // The shared monitor of the process on $DISPLAY; created on first use.
    static X11InputMonitor& shared();

    explicit X11InputMonitor(const QByteArray& displayName = {}, QObject* parent = nullptr);
    ~X11InputMonitor() override;

    // False when there is no X display or it lacks XInput 2.2; then nothing is delivered.
    bool isAvailable() const { return m_display != nullptr && m_xiOpcode != 0; }
    QString unavailableReason() const { return m_unavailableReason; }

    // Physical key code of an XKB key name ("RALT", "LCTL", "RWIN", ...), or 0.
    quint32 keycodeForKeyName(const char* xkbName) const;
    // Key code producing `keysym` in the keyboard's first group, or 0.
    quint32 keycodeForKeysym(unsigned long keysym) const;

    enum class GrabResult { Ok, Taken, Failed };
    // Passive grab of keycode + modifiers (X modifier mask) on the root window, also with
    // Caps Lock and Num Lock on. Taken: another client holds the combination (BadAccess);
    // nothing of it is kept then.
    GrabResult grabKey(quint32 keycode, unsigned int modifiers);
    void ungrabKey(quint32 keycode, unsigned int modifiers);

    struct KeyCombo {
        quint32 keycode = 0;
        unsigned int modifiers = 0;
        bool operator==(const KeyCombo&) const = default;
    };
    // The same for several combinations at once, in one wait for the server however
    // many there are (a recorder's show grabs some twenty): a result for each, in order.
    QList<GrabResult> grabKeys(const QList<KeyCombo>& combos);
    void ungrabKeys(const QList<KeyCombo>& combos);

    // Modifier mask of Num Lock in the current modifier map (read once and kept until
    // the server says the map changed: a recorder's show grabs some twenty combinations).
    unsigned int numLockMask() const;

    Display* display() const { return m_display; }

Q_SIGNALS:
    // A key went down or up (auto-repeat excluded); time in seconds of server time.
    void rawKey(quint32 keycode, bool down, double time);
    // A mouse button went down or up.
    void rawButton(int button, bool down, double time);
    // A grabbed combination was pressed or released; `modifiers` without Lock/Num Lock.
    void grabbedKey(quint32 keycode, unsigned int modifiers, bool down);

private:
    void readEvents();
    void dropOwnKeys(const QList<XTestKeyboard::SentKey>& keys);
    bool isOwnKey(const void* rawEvent, bool down);  // consumes the match
    void refreshXTestDevices();
    bool selectRawEvents();

    Display* m_display = nullptr;
    int m_xiOpcode = 0;
    QSocketNotifier* m_notifier = nullptr;
    QSet<int> m_xtestDevices;
    QSet<quint32> m_keysDown;  // raw key state, to drop repeats
    // While our own chord is read: its raw events still to come, and its key codes.
    QList<XTestKeyboard::SentKey> m_ownRawKeys;
    QSet<quint32> m_ownKeycodes;
    int m_sentKeysObserver = 0;
    mutable std::optional<unsigned int> m_numLockMask;
    QString m_unavailableReason;
};

}  // namespace quillsong
