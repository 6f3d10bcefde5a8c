#include "platform/x11/x11_input_monitor.h"

#include "platform/log/log.h"
#include "platform/x11/x11_error_trap.h"

#include <QSocketNotifier>
#include <QTimer>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <cstring>

namespace quillsong {
namespace {
const Log& x11InputMonitorLog() {
    static const Log log("X11Input");
    return log;
}
constexpr unsigned int kRelevantModifiers = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;
}  // namespace

X11InputMonitor& X11InputMonitor::shared() {
    static X11InputMonitor* monitor = new X11InputMonitor();  // lives as long as the process
    return *monitor;
}

X11InputMonitor::X11InputMonitor(const QByteArray& displayName, QObject* parent) : QObject(parent) {
    m_display = XOpenDisplay(displayName.isEmpty() ? nullptr : displayName.constData());
    if (!m_display) {
        m_unavailableReason = QStringLiteral("no X11 display");
        x11InputMonitorLog().error(QStringLiteral("Cannot open the X display: global hotkeys are unavailable"));
        return;
    }
    int event = 0, error = 0;
    if (!XQueryExtension(m_display, "XInputExtension", &m_xiOpcode, &event, &error)) {
        m_xiOpcode = 0;
    } else {
        int major = 2, minor = 2;
        if (XIQueryVersion(m_display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 2))
            m_xiOpcode = 0;
    }
    if (m_xiOpcode == 0) {
        m_unavailableReason = QStringLiteral("the X server lacks XInput 2.2");
        x11InputMonitorLog().error(QStringLiteral("XInput 2.2 is missing: global hotkeys are unavailable"));
        return;
    }
    Bool supported = False;
    XkbSetDetectableAutoRepeat(m_display, True, &supported);
    refreshXTestDevices();
    selectRawEvents();
    XSelectInput(m_display, DefaultRootWindow(m_display), KeyPressMask | KeyReleaseMask);
    XFlush(m_display);

    m_notifier = new QSocketNotifier(ConnectionNumber(m_display), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11InputMonitor::readEvents);
    m_sentKeysObserver =
        XTestKeyboard::addSentKeysObserver([this](const QList<XTestKeyboard::SentKey>& keys) { dropOwnKeys(keys); });
}

X11InputMonitor::~X11InputMonitor() {
    if (m_sentKeysObserver) XTestKeyboard::removeSentKeysObserver(m_sentKeysObserver);
    if (m_display) XCloseDisplay(m_display);
}

void X11InputMonitor::dropOwnKeys(const QList<XTestKeyboard::SentKey>& keys) {
    // The server has processed the chord, so its events for this connection are written
    // before the reply to a round trip started now: reading up to that reply reads them.
    m_ownRawKeys = keys;
    for (const XTestKeyboard::SentKey& key : keys) m_ownKeycodes.insert(key.keycode);
    XSync(m_display, False);
    readEvents();
    // A release of a key the XTEST device did not hold makes no event: nothing else waits.
    m_ownRawKeys.clear();
    m_ownKeycodes.clear();
}

bool X11InputMonitor::selectRawEvents() {
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XIEventMask mask;
    // Raw events are delivered per device (XIAllMasterDevices gets none); each event
    // then comes from its slave and again from the master: the slave's copy is used.
    mask.deviceid = XIAllDevices;
    mask.mask_len = sizeof bits;
    mask.mask = bits;
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    XISetMask(bits, XI_HierarchyChanged);
    return XISelectEvents(m_display, DefaultRootWindow(m_display), &mask, 1) == Success;
}

void X11InputMonitor::refreshXTestDevices() {
    m_xtestDevices.clear();
    int count = 0;
    XIDeviceInfo* info = XIQueryDevice(m_display, XIAllDevices, &count);
    for (int i = 0; i < count; ++i) {
        if (info[i].use != XISlaveKeyboard && info[i].use != XISlavePointer) continue;
        if (info[i].name && std::strstr(info[i].name, "XTEST")) m_xtestDevices.insert(info[i].deviceid);
    }
    if (info) XIFreeDeviceInfo(info);
}

quint32 X11InputMonitor::keycodeForKeyName(const char* xkbName) const {
    if (!m_display) return 0;
    quint32 found = 0;
    XkbDescPtr desc = XkbGetMap(m_display, 0, XkbUseCoreKbd);
    if (!desc) return 0;
    if (XkbGetNames(m_display, XkbKeyNamesMask | XkbKeyAliasesMask, desc) == Success && desc->names) {
        for (int kc = desc->min_key_code; kc <= desc->max_key_code && !found; ++kc) {
            if (std::strncmp(desc->names->keys[kc].name, xkbName, XkbKeyNameLength) == 0) found = kc;
        }
    }
    XkbFreeKeyboard(desc, 0, True);
    return found;
}

quint32 X11InputMonitor::keycodeForKeysym(unsigned long keysym) const {
    return m_display ? XKeysymToKeycode(m_display, keysym) : 0;
}

unsigned int X11InputMonitor::numLockMask() const {
    if (!m_display) return 0;
    if (m_numLockMask) return *m_numLockMask;
    unsigned int mask = 0;
    const KeyCode numLock = XKeysymToKeycode(m_display, XStringToKeysym("Num_Lock"));
    XModifierKeymap* map = XGetModifierMapping(m_display);
    if (!map) return 0;
    for (int mod = 0; mod < 8 && numLock; ++mod) {
        for (int k = 0; k < map->max_keypermod; ++k) {
            if (map->modifiermap[mod * map->max_keypermod + k] == numLock) mask |= (1u << mod);
        }
    }
    XFreeModifiermap(map);
    m_numLockMask = mask;
    return mask;
}

X11InputMonitor::GrabResult X11InputMonitor::grabKey(quint32 keycode, unsigned int modifiers) {
    return grabKeys({KeyCombo{keycode, modifiers}}).constFirst();
}

void X11InputMonitor::ungrabKey(quint32 keycode, unsigned int modifiers) { ungrabKeys({KeyCombo{keycode, modifiers}}); }

QList<X11InputMonitor::GrabResult> X11InputMonitor::grabKeys(const QList<KeyCombo>& combos) {
    QList<GrabResult> results(combos.size(), GrabResult::Failed);
    if (!isAvailable() || combos.isEmpty()) return results;
    const unsigned int numLock = numLockMask();
    const unsigned int variants[] = {0, LockMask, numLock, LockMask | numLock};
    const Window root = DefaultRootWindow(m_display);
    // The requests of each combination, by serial [first, end): an error names its request.
    QList<std::pair<unsigned long, unsigned long>> serials(combos.size(), {0, 0});
    std::vector<X11ErrorTrap::Error> errors;
    {
        X11ErrorTrap trap(m_display);
        for (qsizetype i = 0; i < combos.size(); ++i) {
            if (combos[i].keycode == 0) continue;
            serials[i].first = NextRequest(m_display);
            for (unsigned int extra : variants)
                XGrabKey(m_display, int(combos[i].keycode), combos[i].modifiers | extra, root, True, GrabModeAsync,
                         GrabModeAsync);
            serials[i].second = NextRequest(m_display);
        }
        errors = trap.errors();
    }
    QList<KeyCombo> refused;
    for (qsizetype i = 0; i < combos.size(); ++i) {
        if (combos[i].keycode == 0) continue;
        int code = 0;
        for (const X11ErrorTrap::Error& e : errors)
            if (e.serial >= serials[i].first && e.serial < serials[i].second) {
                code = e.code;
                break;
            }
        results[i] = code == 0 ? GrabResult::Ok : code == BadAccess ? GrabResult::Taken : GrabResult::Failed;
        if (code != 0) refused.append(combos[i]);
    }
    ungrabKeys(refused);  // drop the variants that were granted
    QTimer::singleShot(0, this, &X11InputMonitor::readEvents);
    return results;
}

void X11InputMonitor::ungrabKeys(const QList<KeyCombo>& combos) {
    if (!isAvailable() || combos.isEmpty()) return;
    const unsigned int numLock = numLockMask();
    const unsigned int variants[] = {0, LockMask, numLock, LockMask | numLock};
    X11ErrorTrap trap(m_display);
    for (const KeyCombo& combo : combos) {
        if (combo.keycode == 0) continue;
        for (unsigned int extra : variants)
            XUngrabKey(m_display, int(combo.keycode), combo.modifiers | extra, DefaultRootWindow(m_display));
    }
}

bool X11InputMonitor::isOwnKey(const void* event, bool down) {
    const auto* raw = static_cast<const XIRawEvent*>(event);
    if (m_ownRawKeys.isEmpty() || !m_xtestDevices.contains(raw->sourceid)) return false;
    const qsizetype at = m_ownRawKeys.indexOf(XTestKeyboard::SentKey{quint32(raw->detail), down});
    if (at < 0) return false;
    m_ownRawKeys.remove(0, at + 1);  // the chord's events come in the order sent
    return true;
}

void X11InputMonitor::readEvents() {
    while (m_display && XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
            m_numLockMask.reset();
            continue;
        }
        if (event.type == KeyPress || event.type == KeyRelease) {
            if (m_ownKeycodes.contains(event.xkey.keycode)) continue;  // our chord hit a grab
            Q_EMIT grabbedKey(event.xkey.keycode, event.xkey.state & kRelevantModifiers, event.type == KeyPress);
            continue;
        }
        if (event.type != GenericEvent || event.xcookie.extension != m_xiOpcode) continue;
        if (!XGetEventData(m_display, &event.xcookie)) continue;
        const int type = event.xcookie.evtype;
        if (type == XI_HierarchyChanged) {
            refreshXTestDevices();
        } else {
            const auto* raw = static_cast<XIRawEvent*>(event.xcookie.data);
            const double time = double(raw->time) / 1000.0;
            const bool isKey = type == XI_RawKeyPress || type == XI_RawKeyRelease;
            if (raw->deviceid == raw->sourceid && !(isKey && isOwnKey(raw, type == XI_RawKeyPress))) {
                if (isKey) {
                    const quint32 key = quint32(raw->detail);
                    const bool down = type == XI_RawKeyPress;
                    // A press of a key already down is auto-repeat.
                    const bool changed = down ? !m_keysDown.contains(key) : m_keysDown.contains(key);
                    if (down) m_keysDown.insert(key);
                    else m_keysDown.remove(key);
                    if (changed) Q_EMIT rawKey(key, down, time);
                } else if (type == XI_RawButtonPress || type == XI_RawButtonRelease) {
                    Q_EMIT rawButton(raw->detail, type == XI_RawButtonPress, time);
                }
            }
        }
        XFreeEventData(m_display, &event.xcookie);
    }
}

}  // namespace quillsong
