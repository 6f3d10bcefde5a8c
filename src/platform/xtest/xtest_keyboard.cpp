#include "platform/xtest/xtest_keyboard.h"

#include "platform/x11/x11_error_trap.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace quillsong {

XTestKeyboard& XTestKeyboard::shared() {
    static XTestKeyboard* keyboard = new XTestKeyboard();  // lives as long as the process
    return *keyboard;
}

XTestKeyboard::XTestKeyboard(const QByteArray& displayName) {
    m_display = XOpenDisplay(displayName.isEmpty() ? nullptr : displayName.constData());
    if (!m_display) return;
    int event = 0, error = 0, major = 0, minor = 0;
    m_hasXTest = XTestQueryExtension(m_display, &event, &error, &major, &minor);
}

XTestKeyboard::~XTestKeyboard() {
    if (m_display) XCloseDisplay(m_display);
}

unsigned int XTestKeyboard::keycodeFor(unsigned long keysym) const {
    return m_display ? XKeysymToKeycode(m_display, keysym) : 0;
}

unsigned long XTestKeyboard::focusedWindow() const {
    if (!m_display) return 0;
    Window focus = None;
    int revert = 0;
    XGetInputFocus(m_display, &focus, &revert);
    if (focus == None || focus == PointerRoot) return 0;
    return focus;
}

QStringList XTestKeyboard::focusedWindowClass() const { return windowClass(focusedWindow()); }

QStringList XTestKeyboard::windowClass(unsigned long focused) const {
    Window window = focused;
    if (!window || !m_display) return {};
    X11ErrorTrap trap(m_display);  // the window may vanish while we walk up
    for (int depth = 0; window && depth < 32; ++depth) {
        XClassHint hint{nullptr, nullptr};
        if (XGetClassHint(m_display, window, &hint)) {
            QStringList names{QString::fromLocal8Bit(hint.res_name ? hint.res_name : ""),
                              QString::fromLocal8Bit(hint.res_class ? hint.res_class : "")};
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
            return names;
        }
        Window root = None, parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(m_display, window, &root, &parent, &children, &count)) break;
        if (children) XFree(children);
        if (parent == root) break;
        window = parent;
    }
    return {};
}

QList<unsigned int> XTestKeyboard::modifierKeycodes() const {
    QList<unsigned int> keys;
    if (!m_display) return keys;
    XModifierKeymap* map = XGetModifierMapping(m_display);
    if (!map) return keys;
    const KeyCode numLock = XKeysymToKeycode(m_display, XStringToKeysym("Num_Lock"));
    for (int mod = 0; mod < 8; ++mod) {
        if (mod == LockMapIndex) continue;  // Caps Lock is a lock, not a held key
        for (int k = 0; k < map->max_keypermod; ++k) {
            const KeyCode kc = map->modifiermap[mod * map->max_keypermod + k];
            if (!kc || kc == numLock || keys.contains(kc)) continue;
            keys.append(kc);
        }
    }
    XFreeModifiermap(map);
    return keys;
}

// Which of `candidates` are down right now.
QList<unsigned int> XTestKeyboard::heldKeys(const QList<unsigned int>& candidates) const {
    QList<unsigned int> held;
    char keys[32] = {};
    XQueryKeymap(m_display, keys);
    for (unsigned int kc : candidates)
        if (kc < 256 && (keys[kc / 8] & (1 << (kc % 8)))) held.append(kc);
    return held;
}

bool XTestKeyboard::sendChord(const QList<unsigned long>& modifierKeysyms, unsigned int keycode) {
    if (!isAvailable() || keycode == 0) return false;
    return sendChord(modifierKeysyms, keycode, modifierKeycodes());
}

bool XTestKeyboard::sendChord(const QList<unsigned long>& modifierKeysyms, unsigned int keycode,
                              const QList<unsigned int>& modifierKeys) {
    if (!isAvailable() || keycode == 0) return false;
    QList<unsigned int> modifiers;
    for (unsigned long sym : modifierKeysyms) {
        const KeyCode kc = XKeysymToKeycode(m_display, sym);
        if (!kc) return false;
        modifiers.append(kc);
    }
    const QList<unsigned int> held = heldKeys(modifierKeys);
    for (unsigned int kc : held) XTestFakeKeyEvent(m_display, kc, False, CurrentTime);
    for (unsigned int kc : modifiers) XTestFakeKeyEvent(m_display, kc, True, CurrentTime);
    XTestFakeKeyEvent(m_display, keycode, True, CurrentTime);
    XTestFakeKeyEvent(m_display, keycode, False, CurrentTime);
    for (auto it = modifiers.crbegin(); it != modifiers.crend(); ++it)
        XTestFakeKeyEvent(m_display, *it, False, CurrentTime);
    for (unsigned int kc : held) XTestFakeKeyEvent(m_display, kc, True, CurrentTime);
    XSync(m_display, False);
    return true;
}

}  // namespace quillsong
