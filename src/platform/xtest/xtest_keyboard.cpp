#include "platform/xtest/xtest_keyboard.h"

#include "platform/x11/x11_error_trap.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <QHash>

#include <utility>

namespace quillsong {
namespace {
// Under an X11ErrorTrap: the window may be gone.
bool viewable(Display* display, Window window) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

QHash<int, XTestKeyboard::SentKeysObserver>& sentKeysObservers() {
    static QHash<int, XTestKeyboard::SentKeysObserver> observers;
    return observers;
}
}  // namespace

int XTestKeyboard::addSentKeysObserver(SentKeysObserver observer) {
    static int next = 0;
    sentKeysObservers().insert(++next, std::move(observer));
    return next;
}

void XTestKeyboard::removeSentKeysObserver(int handle) { sentKeysObservers().remove(handle); }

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
    const Window window = topLevelOf(focused);
    if (!window) return {};
    X11ErrorTrap trap(m_display);
    XClassHint hint{nullptr, nullptr};
    if (!XGetClassHint(m_display, window, &hint)) return {};
    QStringList names{QString::fromLocal8Bit(hint.res_name ? hint.res_name : ""),
                      QString::fromLocal8Bit(hint.res_class ? hint.res_class : "")};
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return names;
}

unsigned long XTestKeyboard::topLevelOf(unsigned long focused) const {
    Window window = focused;
    if (!window || !m_display) return 0;
    X11ErrorTrap trap(m_display);  // the window may vanish while we walk up
    for (int depth = 0; window && depth < 32; ++depth) {
        XClassHint hint{nullptr, nullptr};
        if (XGetClassHint(m_display, window, &hint)) {
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
            return window;
        }
        Window root = None, parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(m_display, window, &root, &parent, &children, &count)) break;
        if (children) XFree(children);
        if (parent == root) break;
        window = parent;
    }
    return 0;
}

unsigned long XTestKeyboard::dialogOver(unsigned long focused) const {
    const Window owner = topLevelOf(focused);
    if (!owner) return 0;
    X11ErrorTrap trap(m_display);
    // Client windows are children of the root, or of the window manager's frames there.
    const auto children = [this](Window parent) {
        QList<Window> list;
        Window root = None, up = None, *found = nullptr;
        unsigned int count = 0;
        if (XQueryTree(m_display, parent, &root, &up, &found, &count) && found) {
            for (unsigned int i = 0; i < count; ++i) list.append(found[i]);
            XFree(found);
        }
        return list;
    };
    for (Window top : children(DefaultRootWindow(m_display))) {
        if (!viewable(m_display, top)) continue;
        for (Window candidate : QList<Window>{top} + children(top)) {
            Window transientFor = None;
            if (XGetTransientForHint(m_display, candidate, &transientFor) && transientFor == owner &&
                viewable(m_display, candidate))
                return candidate;
        }
    }
    return 0;
}

bool XTestKeyboard::isShown(unsigned long window) const {
    if (!window || !m_display) return false;
    X11ErrorTrap trap(m_display);
    return viewable(m_display, window);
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
    QList<SentKey> sent;
    // A key pressed again after our last chord stays down on the XTEST device after the
    // user let it go (their keyboard released it alone): a press through XTest would
    // then do nothing. It goes up first.
    for (unsigned int kc : std::exchange(m_pressedAgain, {}))
        if (!held.contains(kc)) sent.append({kc, false});
    for (unsigned int kc : held) sent.append({kc, false});
    for (unsigned int kc : modifiers) sent.append({kc, true});
    sent.append({keycode, true});
    sent.append({keycode, false});
    for (auto it = modifiers.crbegin(); it != modifiers.crend(); ++it) sent.append({*it, false});
    for (unsigned int kc : held) sent.append({kc, true});
    m_pressedAgain = held;
    for (const SentKey& key : sent) XTestFakeKeyEvent(m_display, key.keycode, key.down, CurrentTime);
    XSync(m_display, False);
    // An observer may go away while the others are told.
    const QList<int> handles = sentKeysObservers().keys();
    for (int handle : handles)
        if (const SentKeysObserver observer = sentKeysObservers().value(handle)) observer(sent);
    return true;
}

}  // namespace quillsong
