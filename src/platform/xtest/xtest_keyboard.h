#pragma once
#include <QList>
#include <QString>

#include <functional>

typedef struct _XDisplay Display;

namespace quillsong {

// Synthetic keystrokes through XTest on a connection of its own, and what they need to
// know about the focused window. Main thread only.
class XTestKeyboard {
public:
    // One key event this process sent.
    struct SentKey {
        unsigned int keycode = 0;
        bool down = false;
        bool operator==(const SentKey&) const = default;
    };
    // Told of the key events of every chord any XTestKeyboard sends, in order, once the
    // server has processed them (the key monitor tells our own keys from other clients').
    using SentKeysObserver = std::function<void(const QList<SentKey>&)>;
    static int addSentKeysObserver(SentKeysObserver observer);  // returns a handle
    static void removeSentKeysObserver(int handle);

    static XTestKeyboard& shared();  // on $DISPLAY, opened on first use

    explicit XTestKeyboard(const QByteArray& displayName = {});
    ~XTestKeyboard();
    XTestKeyboard(const XTestKeyboard&) = delete;
    XTestKeyboard& operator=(const XTestKeyboard&) = delete;

    // An X display with the XTest extension.
    bool isAvailable() const { return m_display != nullptr && m_hasXTest; }
    Display* display() const { return m_display; }

    // Key code producing `keysym` (any group), or 0.
    unsigned int keycodeFor(unsigned long keysym) const;

    // The window with the keyboard focus, 0 when none (no focus, or PointerRoot/None).
    unsigned long focusedWindow() const;
    // WM_CLASS (instance and class) of the focused window or of its nearest ancestor
    // that has one; empty when none.
    QStringList focusedWindowClass() const;
    // The same for `window`, the focused window as just read.
    QStringList windowClass(unsigned long window) const;

    // A dialog open over `window` (the focused window as read before): a viewable
    // top-level window transient for `window`'s top-level; 0 when there is none.
    unsigned long dialogOver(unsigned long window) const;
    // Whether `window` still exists and is viewable.
    bool isShown(unsigned long window) const;

    // The key codes bound to a modifier that can be held (Shift, Control, Alt, Super...;
    // not Caps Lock or Num Lock). A keyboard's mapping rarely changes: a chord may be
    // sent with the list read a moment before.
    QList<unsigned int> modifierKeycodes() const;

    // Presses `modifierKeysyms` in order, taps `keycode`, and releases the modifiers in
    // reverse order. Modifier keys the user holds are released first and pressed again
    // afterwards, so the target sees exactly this chord. False when nothing could be sent.
    bool sendChord(const QList<unsigned long>& modifierKeysyms, unsigned int keycode);
    // The same with the modifier key codes read before (modifierKeycodes()).
    bool sendChord(const QList<unsigned long>& modifierKeysyms, unsigned int keycode,
                   const QList<unsigned int>& modifierKeys);

private:
    unsigned long topLevelOf(unsigned long window) const;  // the ancestor that has WM_CLASS
    QList<unsigned int> heldKeys(const QList<unsigned int>& candidates) const;

    Display* m_display = nullptr;
    bool m_hasXTest = false;
    QList<unsigned int> m_pressedAgain;  // the held keys our last chord pressed again
};

}  // namespace quillsong
