/*
 * Grabs named key combinations through the X11 monitor and calls the handlers registered under a
 * name when its keys go down or up. Changes to combinations, handlers or stored settings all lead
 * to update(), which compares what a name should hold with m_grabs and asks the monitor for the
 * difference. Key events come back through handleKey(), which finds the names for a key-down in
 * m_grabs and for a key-up in m_pressed. Without an available monitor, combinations can still be
 * stored and read, but nothing is grabbed.
 */
#include "input/keyboard_shortcuts.h"

#include "model/settings/settings_keys.h"
#include "platform/notifications/toast_presenter.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"
#include "platform/x11/x11_input_monitor.h"

#include <algorithm>

#include <X11/X.h>
#include <X11/keysym.h>

namespace quillsong {
namespace {
const Log& keyboardShortcutsLog() {
    static const Log log("KeyboardShortcuts");
    return log;
}

// Letters and function keys run in unbroken order in both Qt and X, so an offset maps them:
// Qt::Key_C is Key_A + 2 and gives XK_a + 2, which is XK_c. Letters give the lower-case keysym
// because Shift travels separately, in the modifiers.
unsigned long keysymForQtKey(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return XK_a + (key - Qt::Key_A);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) return XK_F1 + (key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Escape: return XK_Escape;
    case Qt::Key_Tab: return XK_Tab;
    case Qt::Key_Backspace: return XK_BackSpace;
    case Qt::Key_Return: return XK_Return;
    case Qt::Key_Enter: return XK_KP_Enter;
    case Qt::Key_Insert: return XK_Insert;
    case Qt::Key_Delete: return XK_Delete;
    case Qt::Key_Pause: return XK_Pause;
    case Qt::Key_Print: return XK_Print;
    case Qt::Key_Home: return XK_Home;
    case Qt::Key_End: return XK_End;
    case Qt::Key_Left: return XK_Left;
    case Qt::Key_Up: return XK_Up;
    case Qt::Key_Right: return XK_Right;
    case Qt::Key_Down: return XK_Down;
    case Qt::Key_PageUp: return XK_Prior;
    case Qt::Key_PageDown: return XK_Next;
    case Qt::Key_Space: return XK_space;
    default: break;
    }
    // Printable Latin-1 keys: the keysym is the (lower-case) character.
    if (key > 0x20 && key < 0x100) return QChar(key).toLower().unicode();
    return 0;
}
}  // namespace

QString Shortcut::toString() const {
    return QKeySequence(QKeyCombination(modifiers, Qt::Key(key))).toString(QKeySequence::PortableText);
}

// Takes exactly one combination: an empty text has a count of 0 and "Ctrl+K, Ctrl+C" a count of 2,
// and both give none.
std::optional<Shortcut> Shortcut::fromString(const QString& text) {
    const QKeySequence sequence = QKeySequence::fromString(text, QKeySequence::PortableText);
    if (sequence.count() != 1) return std::nullopt;
    const QKeyCombination combo = sequence[0];
    if (combo.key() == Qt::Key_unknown || combo.key() == 0) return std::nullopt;
    return Shortcut{int(combo.key()), combo.keyboardModifiers()};
}

KeyboardShortcuts::KeyboardShortcuts(UserDefaults& defaults, X11InputMonitor* monitor, ToastPresenter& toasts,
                                     QObject* parent)
    : QObject(parent),
      m_defaults(defaults),
      m_monitor(monitor && monitor->isAvailable() ? monitor : nullptr),
      m_toasts(toasts) {
    if (m_monitor) connect(m_monitor, &X11InputMonitor::grabbedKey, this, &KeyboardShortcuts::handleKey);
    connect(&m_defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key.startsWith(settings::keyboardShortcutsPrefix))
            update(key.mid(settings::keyboardShortcutsPrefix.size()));
    });
}

KeyboardShortcuts::~KeyboardShortcuts() {
    QList<Combo> held;
    for (const Combo& combo : std::as_const(m_grabs))
        if (!held.contains(combo)) held.append(combo);
    m_grabs.clear();
    if (m_monitor && !held.isEmpty()) m_monitor->ungrabKeys(held);
}

// A temporary combination hides the stored one. An empty stored text and one that fromString()
// rejects both count as no combination.
std::optional<Shortcut> KeyboardShortcuts::shortcut(const QString& name) const {
    if (const auto temporary = m_temporary.constFind(name); temporary != m_temporary.constEnd()) return *temporary;
    const std::optional<QString> text = m_defaults.stringValue(settings::keyboardShortcut(name));
    if (!text || text->isEmpty()) return std::nullopt;
    return Shortcut::fromString(*text);
}

void KeyboardShortcuts::setShortcut(const QString& name, const std::optional<Shortcut>& value) {
    if (value) m_defaults.set(settings::keyboardShortcut(name), value->toString());
    else if (m_defaults.hasStoredValue(settings::keyboardShortcut(name)))
        m_defaults.removeObject(settings::keyboardShortcut(name));
    update(name);  // also when the stored value did not change
}

void KeyboardShortcuts::setTemporaryShortcut(const QString& name, const std::optional<Shortcut>& value) {
    setTemporaryShortcuts({{name, value}});
}

void KeyboardShortcuts::setTemporaryShortcuts(const QList<std::pair<QString, std::optional<Shortcut>>>& shortcuts) {
    QStringList changed;
    for (const auto& [name, value] : shortcuts) {
        // Clearing a name that has no temporary combination is skipped, so clearing twice costs no
        // update.
        if (value) m_temporary.insert(name, *value);
        else if (!m_temporary.remove(name)) continue;
        changed.append(name);
    }
    if (!changed.isEmpty()) update(changed);
}

// A name is grabbed only once it has a handler, so the first registration may trigger the grab;
// later ones leave a grab as it is. Handlers run in the order they were added.
void KeyboardShortcuts::onKeyDown(const QString& name, std::function<void()> handler) {
    m_down[name].append(std::move(handler));
    update(name);
}

void KeyboardShortcuts::onKeyUp(const QString& name, std::function<void()> handler) {
    m_up[name].append(std::move(handler));
    update(name);
}

void KeyboardShortcuts::removeHandlers(const QString& name) {
    m_down.remove(name);
    m_up.remove(name);
    update(name);
}

// Ctrl+Alt+K becomes the keycode of XK_k with ControlMask and Mod1Mask. Alt is taken as Mod1 and
// Meta as Mod4; other Qt modifiers, such as the keypad flag, are dropped. A keycode of 0 means
// there is no key for the keysym, and gives none.
std::optional<KeyboardShortcuts::Combo> KeyboardShortcuts::comboFor(const Shortcut& shortcut) const {
    if (!m_monitor) return std::nullopt;
    const quint32 keycode = m_monitor->keycodeForKeysym(keysymForQtKey(shortcut.key));
    if (!keycode) return std::nullopt;
    unsigned int mods = 0;
    if (shortcut.modifiers & Qt::ShiftModifier) mods |= ShiftMask;
    if (shortcut.modifiers & Qt::ControlModifier) mods |= ControlMask;
    if (shortcut.modifiers & Qt::AltModifier) mods |= Mod1Mask;
    if (shortcut.modifiers & Qt::MetaModifier) mods |= Mod4Mask;
    return Combo{keycode, mods};
}

// Brings the grabs of `names` in line with their combinations and handlers: what is
// released and what is grabbed goes to the X server in one batch each.
void KeyboardShortcuts::update(const QStringList& names) {
    struct Wanted {
        QString name;
        Combo combo;
        QString text;
    };
    QList<Wanted> wanted;
    QList<Combo> released;
    for (const QString& name : names) {
        if (std::any_of(wanted.cbegin(), wanted.cend(), [&](const Wanted& w) { return w.name == name; })) continue;
        const std::optional<Shortcut> shortcut = this->shortcut(name);
        const bool hasHandlers = !m_down.value(name).isEmpty() || !m_up.value(name).isEmpty();
        const std::optional<Combo> combo = (shortcut && hasHandlers) ? comboFor(*shortcut) : std::nullopt;
        if (combo && m_grabs.contains(name) && m_grabs.value(name) == *combo) continue;
        // The old grab leaves m_grabs but is not released yet, because another name in this call
        // may take it over. If A moves from Ctrl+1 to Ctrl+2 while B asks for Ctrl+1, only Ctrl+2
        // is requested, B inherits Ctrl+1, and nothing is released.
        if (const auto grabbed = m_grabs.find(name); grabbed != m_grabs.end()) {
            released.append(*grabbed);
            m_grabs.erase(grabbed);
        }
        // The memory of a refusal lasts only while the name keeps that combination. Clearing it,
        // as hiding the recorder does, makes the next attempt ask and report again.
        if (!combo || m_refused.value(name) != *combo) m_refused.remove(name);
        if (combo && m_refused.contains(name)) continue;  // told the user already
        if (!combo) {
            if (shortcut && hasHandlers && m_monitor)
                keyboardShortcutsLog().error(
                    QStringLiteral("No key for shortcut %1 of %2").arg(shortcut->toString(), name));
            continue;
        }
        wanted.append({name, *combo, shortcut->toString()});
    }

    const auto heldByAName = [this](const Combo& combo) {
        return std::find(m_grabs.cbegin(), m_grabs.cend(), combo) != m_grabs.cend();
    };
    // A combination still held (by another name, or released here and wanted again)
    // needs no new grab.
    QList<Combo> toGrab;
    for (const Wanted& w : std::as_const(wanted))
        if (!heldByAName(w.combo) && !released.contains(w.combo) && !toGrab.contains(w.combo)) toGrab.append(w.combo);
    const QList<X11InputMonitor::GrabResult> results =
        toGrab.isEmpty() ? QList<X11InputMonitor::GrabResult>() : m_monitor->grabKeys(toGrab);
    for (const Wanted& w : std::as_const(wanted)) {
        // A combination missing from toGrab is held already, so it counts as granted. Names that
        // share one requested combination read the same result.
        const qsizetype at = toGrab.indexOf(w.combo);
        const auto result = at < 0 ? X11InputMonitor::GrabResult::Ok : results.value(at);
        if (result == X11InputMonitor::GrabResult::Ok) {
            m_grabs.insert(w.name, w.combo);
            continue;
        }
        // Only this refusal is remembered, so later updates stay quiet and do not ask again. Other
        // failures leave no trace in m_refused and are tried again at the next update of the name.
        if (result == X11InputMonitor::GrabResult::Taken) {
            m_refused.insert(w.name, w.combo);
            keyboardShortcutsLog().error(
                QStringLiteral("Shortcut %1 of %2 is grabbed by another application").arg(w.text, w.name));
            m_toasts.showNotification(
                QStringLiteral("The shortcut %1 is already used by another application").arg(w.text),
                NotificationType::warning, 5.0);
            Q_EMIT grabRefused(w.name, w.text);
        } else {
            keyboardShortcutsLog().error(QStringLiteral("Could not grab shortcut %1 of %2").arg(w.text, w.name));
        }
    }

    // What no name needs any more is let go.
    QList<Combo> toUngrab;
    // This must come after the grants are in m_grabs; asked earlier, a combination passed to
    // another name would be released under it.
    for (const Combo& combo : std::as_const(released))
        if (!heldByAName(combo) && !toUngrab.contains(combo)) toUngrab.append(combo);
    if (!toUngrab.isEmpty()) m_monitor->ungrabKeys(toUngrab);
}

// A key-down must match both keycode and modifiers, a key-up only the keycode, since the user may
// let go of Ctrl before K. The names found at key-down are kept in m_pressed, so the key-up
// reaches the same names even if their combination has changed in between.
void KeyboardShortcuts::handleKey(quint32 keycode, unsigned int modifiers, bool down) {
    QStringList names;
    if (down) {
        if (m_pressed.contains(keycode)) return;  // auto-repeat
        for (auto it = m_grabs.cbegin(); it != m_grabs.cend(); ++it)
            if (it->keycode == keycode && it->modifiers == modifiers) names.append(it.key());
        if (names.isEmpty()) return;
        m_pressed.insert(keycode, names);
    } else {
        names = m_pressed.take(keycode);
    }
    for (const QString& name : names) {
        // Copies: a handler may change the registry.
        const QList<std::function<void()>> handlers = down ? m_down.value(name) : m_up.value(name);
        for (const auto& handler : handlers) handler();
    }
}

}  // namespace quillsong
