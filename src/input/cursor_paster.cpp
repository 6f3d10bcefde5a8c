#include "input/cursor_paster.h"

#include "input/clipboard_manager.h"
#include "input/paste_timing.h"
#include "input/terminal_paste.h"
#include "input/wayland_paster.h"
#include "model/settings/settings_keys.h"
#include "platform/atspi/active_application.h"
#include "platform/notifications/toast_presenter.h"
#include "platform/clipboard/clipboard_contents.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"
#include "platform/wayland/key_chord_sender.h"
#include "platform/wayland/wayland_session.h"
#include "platform/xkb/xkb_layout.h"
#include "platform/xtest/xtest_keyboard.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

#include <X11/keysym.h>
#include <linux/input-event-codes.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

namespace quillsong {
namespace {
const Log& cursorPasterLog() {
    static const Log log("CursorPaster");
    return log;
}

constexpr int kLayoutSwitchSettleMs = 30;
constexpr int kLayoutRestoreMs = 100;

// The same text but for how a copy writes its line ends (xfce4-terminal writes them
// its own way) and what it adds at the end.
bool sameText(QString a, QString b) {
    const auto normal = [](QString& s) {
        s.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
        while (!s.isEmpty() && (s.back().isNull() || s.back().isSpace())) s.chop(1);
    };
    normal(a);
    normal(b);
    return !a.isEmpty() && a == b;
}

// The one pending restore of the process: of the clipboard, and for terminals also of
// the PRIMARY selection. Each is given back only while it still holds our text.
class ClipboardRestore : public QObject {
public:
    static ClipboardRestore& instance() {
        static ClipboardRestore* restore = new ClipboardRestore();
        return *restore;
    }

    bool isPending() const {
        return std::any_of(std::begin(m_selections), std::end(m_selections),
                           [](const Selection& s) { return s.saved.has_value(); });
    }

    // Saves the user's selection, unless a restore of it is pending: then the contents
    // saved first are still the ones to give back. Contents read ahead (readAhead) are
    // used while the selection has not changed since.
    void saveIfIdle(QClipboard::Mode mode) {
        Selection& selection = at(mode);
        std::optional<QList<ClipboardItem>> ahead = std::exchange(selection.readAhead, std::nullopt);
        if (selection.saved) return;
        const bool fresh = ahead && selection.readAheadAt.isValid() && selection.readAheadAt.elapsed() < kReadAheadMs;
        selection.saved = fresh ? std::move(*ahead) : readClipboardContents(mode);
    }

    // Reads the selection for the save of a paste that is coming, unless a restore is
    // pending (then the first saved contents stay the ones to give back).
    void readAhead(QClipboard::Mode mode) {
        Selection& selection = at(mode);
        if (selection.saved) return;
        if (!m_watching) {
            // Any change of a selection (another client's copy, ours) spoils what was read.
            connect(QGuiApplication::clipboard(), &QClipboard::changed, this,
                    [this](QClipboard::Mode changed) { at(changed).readAhead.reset(); });
            m_watching = true;
        }
        selection.readAhead = readClipboardContents(mode);
        selection.readAheadAt.start();
    }

    // Follows our text on the selections and restores at the latest after `delayMs`.
    // `awaitsConfirmation`: the target (the window `target`) reads once and asks the
    // user. While its dialog is open the text stays, however long; once it closes the
    // restore follows the target's last read. A target whose dialog cannot be found
    // gets the confirmation grace for its second read.
    void begin(ServedMimeData* ours, QClipboard::Mode mode, int delayMs, bool awaitsConfirmation, unsigned long target,
               const QString& text) {
        track(ours, mode);
        m_awaitsConfirmation = awaitsConfirmation;
        m_firstReadDone = false;
        m_target = target;
        m_text = text;
        m_dialog = 0;
        m_dialogWatch.stop();
        m_started.start();
        m_deadline.start(awaitsConfirmation ? std::max(delayMs, paste::kConfirmationGraceMs) : delayMs);
    }

    // A paste without restore (copyToClipboard) or one that failed: the text stays.
    void abandon() {
        for (Selection& selection : m_selections) {
            selection.saved.reset();
            selection.ours = nullptr;
        }
        m_deadline.stop();
        m_settle.stop();
        m_dialogWatch.stop();
    }

    void keysSent() { m_keysSent = true; }

private:
    struct Selection {
        QClipboard::Mode mode;
        std::optional<QList<ClipboardItem>> saved;
        QPointer<QMimeData> ours;
        std::optional<QList<ClipboardItem>> readAhead;
        QElapsedTimer readAheadAt;
    };
    // Contents read ahead are used for a paste that comes within this time.
    static constexpr qint64 kReadAheadMs = 1000;
    // How often an open confirmation dialog is looked at, and how long it may stay open
    // before the user's clipboard comes back all the same.
    static constexpr int kDialogWatchMs = 100;
    static constexpr int kDialogHoldMs = 30 * 60 * 1000;

    ClipboardRestore() {
        m_deadline.setSingleShot(true);
        m_settle.setSingleShot(true);
        m_dialogWatch.setInterval(kDialogWatchMs);
        connect(&m_deadline, &QTimer::timeout, this, &ClipboardRestore::restore);
        connect(&m_settle, &QTimer::timeout, this, &ClipboardRestore::settled);
        connect(&m_dialogWatch, &QTimer::timeout, this, &ClipboardRestore::watchDialog);
    }

    Selection& at(QClipboard::Mode mode) { return mode == QClipboard::Selection ? m_selections[1] : m_selections[0]; }

    void track(ServedMimeData* ours, QClipboard::Mode mode) {
        at(mode).ours = ours;
        m_keysSent = false;
        m_settle.stop();
        ours->onServed = [this, mode, guard = QPointer<QMimeData>(ours)](const QString& format) {
            if (!guard || guard != at(mode).ours || !m_keysSent || paste::isMarkerFormat(format)) return;
            // Restore a moment after the target's last request, never before the floor.
            const int wait = paste::settleAfterServedMs(m_started.elapsed());
            if (!m_deadline.isActive() || m_deadline.remainingTime() > wait) m_settle.start(wait);
        };
    }

    // The target's requests have paused: its read is over.
    void settled() {
        if (m_awaitsConfirmation && !m_firstReadDone) {
            m_firstReadDone = true;  // now the user is asked
            cursorPasterLog().info(QStringLiteral("The target asks before pasting; the text stays until it is done"));
            watchDialog();
            if (m_target) m_dialogWatch.start();
            return;
        }
        restore();
    }

    // Finds the target's dialog, and once it has closed lets the restore follow the
    // target's last read (the second read of a target that reads again on agreeing).
    void watchDialog() {
        XTestKeyboard& keyboard = XTestKeyboard::shared();
        if (!m_dialog) {
            m_dialog = keyboard.dialogOver(m_target);
            if (m_dialog) m_deadline.start(kDialogHoldMs);  // the user takes their time
            return;
        }
        if (keyboard.isShown(m_dialog)) return;
        m_dialogWatch.stop();
        m_settle.start(paste::kServedSettleMs);
    }

    void restore() {
        m_deadline.stop();
        m_settle.stop();
        m_dialogWatch.stop();
        for (Selection& selection : m_selections) restoreSelection(selection);
    }

    void restoreSelection(Selection& selection) {
        if (!selection.saved) return;
        const QList<ClipboardItem> saved = *std::exchange(selection.saved, std::nullopt);
        const QPointer<QMimeData> ours = std::exchange(selection.ours, nullptr);
        const QString name =
            selection.mode == QClipboard::Selection ? QStringLiteral("Primary selection") : QStringLiteral("Clipboard");
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!ours || clipboard->mimeData(selection.mode) != ours) {
            // A terminal that asked first may paste from a copy of the text it makes its
            // own selection (xfce4-terminal): that copy is no choice of the user's.
            const bool targetsCopy =
                m_awaitsConfirmation && m_firstReadDone && sameText(clipboard->text(selection.mode), m_text);
            if (!targetsCopy) {
                cursorPasterLog().notice(QStringLiteral("%1 changed since the paste; not restoring").arg(name));
                return;
            }
            cursorPasterLog().info(QStringLiteral("%1 holds the target's own copy of the text").arg(name));
        }
        if (saved.isEmpty()) {
            // Nothing to give back: the clipboard keeps the text, PRIMARY is empty again.
            if (selection.mode == QClipboard::Selection) clipboard->clear(QClipboard::Selection);
            return;
        }
        clipboard->setMimeData(mimeDataFor(saved), selection.mode);
        cursorPasterLog().info(QStringLiteral("%1 restored (%2 formats)").arg(name).arg(saved.size()));
    }

    Selection m_selections[2] = {{QClipboard::Clipboard, {}, {}, {}, {}}, {QClipboard::Selection, {}, {}, {}, {}}};
    bool m_watching = false;
    bool m_keysSent = false;
    bool m_awaitsConfirmation = false;
    bool m_firstReadDone = false;
    unsigned long m_target = 0;  // the window pasted into
    unsigned long m_dialog = 0;  // its confirmation dialog, once found
    QString m_text;
    QElapsedTimer m_started;
    QTimer m_deadline;
    QTimer m_settle;
    QTimer m_dialogWatch;
};

void cannotPaste(const QString& reason, ToastPresenter& toasts) {
    cursorPasterLog().error(QStringLiteral("Cannot paste: %1").arg(reason));
    ClipboardRestore::instance().abandon();
    toasts.showNotification(QStringLiteral("Could not paste (%1). The text is on the clipboard.").arg(reason),
                            NotificationType::error, 4.0);
}

// What the chord needs from the X server that stays the same from one moment to the
// next, read while the paste delay runs: after it only the layout group and the keys
// held at that moment are asked for.
struct PreparedKeys {
    std::optional<int> group;              // the group `choice` was found in
    std::optional<xkb::KeyChoice> choice;  // where the V is
    std::optional<QList<unsigned int>> modifierKeys;
};

void prepareKeys(PreparedKeys& prepared, PasteChord chord) {
    XTestKeyboard& keyboard = XTestKeyboard::shared();
    Display* display = keyboard.display();
    prepared.modifierKeys = keyboard.modifierKeycodes();
    if (chord == PasteChord::shiftInsert) return;
    prepared.group = xkb::currentGroup(display);
    prepared.choice = xkb::findKey(display, XK_v, *prepared.group);
}

void postPasteKeys(unsigned int keycode, PasteChord chord, bool switched, int previousGroup,
                   const std::optional<QList<unsigned int>>& modifierKeys, ToastPresenter& toasts) {
    XTestKeyboard& keyboard = XTestKeyboard::shared();
    QList<unsigned long> modifiers{XK_Control_L};
    if (chord == PasteChord::ctrlShiftV) modifiers.append(XK_Shift_L);
    if (chord == PasteChord::shiftInsert) modifiers = {XK_Shift_L};
    const bool sent =
        modifierKeys ? keyboard.sendChord(modifiers, keycode, *modifierKeys) : keyboard.sendChord(modifiers, keycode);
    if (!sent) {
        cannotPaste(QStringLiteral("the key events could not be sent"), toasts);
        return;
    }
    ClipboardRestore::instance().keysSent();
    cursorPasterLog().notice(QStringLiteral("XTest events posted for %1").arg(pasteChordName(chord)));
    if (switched) {
        QTimer::singleShot(kLayoutRestoreMs, qApp, [previousGroup] {
            xkb::lockGroup(XTestKeyboard::shared().display(), previousGroup);
            cursorPasterLog().notice(QStringLiteral("Restored keyboard group %1").arg(previousGroup));
        });
    }
}

// The session's keys (the desktop portal's keyboard) type into native Wayland and
// XWayland windows alike.
void postSessionPasteKeys(KeyChordSender& keys, PasteChord chord, ToastPresenter& toasts) {
    QList<quint32> modifiers{KEY_LEFTCTRL};
    quint32 key = KEY_V;
    if (chord == PasteChord::ctrlShiftV) modifiers.append(KEY_LEFTSHIFT);
    if (chord == PasteChord::shiftInsert) {
        modifiers = {KEY_LEFTSHIFT};
        key = KEY_INSERT;
    }
    if (!keys.sendChord(modifiers, key)) return cannotPaste(QStringLiteral("the key events could not be sent"), toasts);
    ClipboardRestore::instance().keysSent();
    cursorPasterLog().notice(QStringLiteral("Session key events posted for %1").arg(pasteChordName(chord)));
}

// The desktop portal's keyboard on a Wayland session, when start-up made one.
KeyChordSender* sessionKeys() {
    if (!WaylandSession::isWaylandSession()) return nullptr;
    KeyChordSender* keys = WaylandPaster::sessionKeys();
    return keys && keys->canSendKeys() ? keys : nullptr;
}

// The class of the window that had the focus when the paste was prepared: a paste
// into that same window soon after needs to ask only which window has the focus.
struct FocusedClass {
    unsigned long window = 0;
    QStringList names;
    QElapsedTimer readAt;
};
FocusedClass& preparedFocus() {
    static FocusedClass focus;
    return focus;
}
constexpr qint64 kPreparedFocusMs = 1000;

QStringList classOfFocused(XTestKeyboard& keyboard, unsigned long focus) {
    const FocusedClass& prepared = std::exchange(preparedFocus(), FocusedClass{});
    if (prepared.window == focus && prepared.readAt.isValid() && prepared.readAt.elapsed() < kPreparedFocusMs)
        return prepared.names;
    return keyboard.windowClass(focus);
}

void performPaste(PasteChord chord, const PreparedKeys& prepared, ToastPresenter& toasts) {
    if (KeyChordSender* keys = sessionKeys()) return postSessionPasteKeys(*keys, chord, toasts);
    XTestKeyboard& keyboard = XTestKeyboard::shared();
    Display* display = keyboard.display();
    if (chord == PasteChord::shiftInsert) {
        // Insert is on every layout: no group switch.
        const unsigned int insert = keyboard.keycodeFor(XK_Insert);
        if (!insert) return cannotPaste(QStringLiteral("the keyboard has no Insert key"), toasts);
        return postPasteKeys(insert, PasteChord::shiftInsert, false, 0, prepared.modifierKeys, toasts);
    }
    // The user may have switched layouts during the delay: then the V is looked up again.
    const int group = xkb::currentGroup(display);
    const std::optional<xkb::KeyChoice> choice =
        prepared.group == group ? prepared.choice : xkb::findKey(display, XK_v, group);
    if (!choice) return cannotPaste(QStringLiteral("no keyboard layout has a V key"), toasts);
    bool switched = false;
    if (choice->needsSwitch) {
        switched = xkb::lockGroup(display, choice->group);
        if (switched) cursorPasterLog().notice(QStringLiteral("Switched keyboard group to %1").arg(choice->group));
        else cursorPasterLog().error(QStringLiteral("Keyboard group switch to %1 failed").arg(choice->group));
    }
    cursorPasterLog().notice(
        QStringLiteral("Pasting: inputSource=group %1, switched=%2").arg(group).arg(switched ? 1 : 0));
    const unsigned int keycode = choice->keycode;
    if (!switched) return postPasteKeys(keycode, chord, false, group, prepared.modifierKeys, toasts);
    QTimer::singleShot(kLayoutSwitchSettleMs, qApp, [keycode, chord, group, &toasts] {
        postPasteKeys(keycode, chord, true, group, std::nullopt, toasts);
    });
}
}  // namespace

void CursorPaster::pasteAtCursor(const QString& text, UserDefaults& defaults, Clipboard after, ToastPresenter& toasts) {
    if (WaylandPaster* wayland = WaylandPaster::forSession(defaults))
        return wayland->pasteAtCursor(text, after, toasts);
    const bool keep = after == Clipboard::keep || defaults.boolValue(settings::copyToClipboard);
    XTestKeyboard& keyboard = XTestKeyboard::shared();
    KeyChordSender* session = sessionKeys();
    // The target is known before the text goes out: terminals also get it as PRIMARY.
    const unsigned long focus = keyboard.isAvailable() ? keyboard.focusedWindow() : 0;
    const bool canSend = focus != 0;
    QStringList names = canSend ? classOfFocused(keyboard, focus) : QStringList();
    if (session)
        if (const auto app = activeAccessibleApplication()) names.append(app->name);
    PasteChord chord = pasteChordFor(names);
    // Shift+Insert pastes PRIMARY, which only an X11 window reads from us.
    if (session && chord == PasteChord::shiftInsert && !canSend) chord = PasteChord::ctrlV;
    QList<QClipboard::Mode> modes{QClipboard::Clipboard};
    if (isTerminal(chord) && QGuiApplication::clipboard()->supportsSelection()) modes.append(QClipboard::Selection);
    const bool confirms = confirmsPaste(names, text);
    ClipboardRestore& restore = ClipboardRestore::instance();
    if (keep) restore.abandon();
    const int delayMs = paste::restoreDeadlineMs(defaults);
    for (QClipboard::Mode mode : modes) {
        if (keep) {
            ClipboardManager::writeText(text, false, mode);
            continue;
        }
        restore.saveIfIdle(mode);
        restore.begin(ClipboardManager::writeText(text, true, mode), mode, delayMs, confirms, focus, text);
    }
    if (!session) {
        if (!keyboard.isAvailable()) return cannotPaste(QStringLiteral("no X11 display with XTest"), toasts);
        if (!focus) {
            if (!WaylandSession::isWaylandSession())
                return cannotPaste(QStringLiteral("no window has the keyboard focus"), toasts);
            // A native Wayland window has the focus and nothing can type into it.
            cursorPasterLog().error(QStringLiteral("Cannot paste: no keys reach the focused Wayland window"));
            restore.abandon();
            return WaylandPaster::tellToPaste(toasts, WaylandPaster::sessionKeys());
        }
    }
    auto prepared = std::make_shared<PreparedKeys>();
    QTimer::singleShot(paste::kPasteDelayMs, qApp,
                       [chord, prepared, &toasts] { performPaste(chord, *prepared, toasts); });
    if (!session) prepareKeys(*prepared, chord);  // while the delay runs
}

void CursorPaster::preparePaste(UserDefaults& defaults) {
    // Wayland's data control reads the clipboard its own way; a kept text saves nothing.
    if (WaylandPaster::forSession(defaults)) return;
    XTestKeyboard& keyboard = XTestKeyboard::shared();
    if (const unsigned long focus = keyboard.isAvailable() ? keyboard.focusedWindow() : 0) {
        FocusedClass& prepared = preparedFocus();
        prepared.window = focus;
        prepared.names = keyboard.windowClass(focus);
        prepared.readAt.start();
    }
    if (!defaults.boolValue(settings::copyToClipboard)) ClipboardRestore::instance().readAhead(QClipboard::Clipboard);
}

void CursorPaster::pressReturn(UserDefaults& defaults) {
    if (WaylandPaster* wayland = WaylandPaster::forSession(defaults)) return wayland->pressReturn();
    // Return goes the way the paste chord went: the desktop portal's keyboard reaches
    // native Wayland windows, XTest only XWayland ones.
    if (KeyChordSender* keys = sessionKeys()) {
        if (!keys->sendChord({}, KEY_ENTER)) cursorPasterLog().error(QStringLiteral("Return could not be sent"));
        return;
    }
    XTestKeyboard& keyboard = XTestKeyboard::shared();
    if (!keyboard.isAvailable()) return;
    const unsigned int keycode = keyboard.keycodeFor(XK_Return);
    keyboard.sendChord({}, keycode);
}

bool CursorPaster::isRestorePending(UserDefaults& defaults) {
    if (WaylandPaster* wayland = WaylandPaster::forSession(defaults)) return wayland->isRestorePending();
    return ClipboardRestore::instance().isPending();
}

}  // namespace quillsong
