#include "input/cursor_paster.h"

#include "input/clipboard_manager.h"
#include "model/settings/settings_keys.h"
#include "platform/notifications/toast_presenter.h"
#include "platform/clipboard/clipboard_contents.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"
#include "platform/xkb/xkb_layout.h"
#include "platform/xtest/xtest_keyboard.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

#include <X11/keysym.h>

#include <algorithm>
#include <optional>

namespace quillsong {
namespace {
const Log& logger() {
    static const Log log("CursorPaster");
    return log;
}

constexpr int kPasteDelayMs = 50;
constexpr int kLayoutSwitchSettleMs = 30;
constexpr int kLayoutRestoreMs = 100;
constexpr int kMinimumRestoreMs = 250;
constexpr int kServedSettleMs = 150;  // further requests of the target (other formats)

const QStringList& terminalClasses() {
    static const QStringList names{QStringLiteral("xterm"),
                                   QStringLiteral("uxterm"),
                                   QStringLiteral("urxvt"),
                                   QStringLiteral("rxvt"),
                                   QStringLiteral("gnome-terminal"),
                                   QStringLiteral("gnome-terminal-server"),
                                   QStringLiteral("org.gnome.terminal"),
                                   QStringLiteral("org.gnome.console"),
                                   QStringLiteral("kgx"),
                                   QStringLiteral("konsole"),
                                   QStringLiteral("org.kde.konsole"),
                                   QStringLiteral("kitty"),
                                   QStringLiteral("alacritty"),
                                   QStringLiteral("terminator"),
                                   QStringLiteral("tilix"),
                                   QStringLiteral("com.gexperts.tilix"),
                                   QStringLiteral("xfce4-terminal"),
                                   QStringLiteral("st"),
                                   QStringLiteral("st-256color"),
                                   QStringLiteral("wezterm"),
                                   QStringLiteral("org.wezfurlong.wezterm"),
                                   QStringLiteral("foot"),
                                   QStringLiteral("qterminal"),
                                   QStringLiteral("lxterminal"),
                                   QStringLiteral("mate-terminal"),
                                   QStringLiteral("terminology"),
                                   QStringLiteral("guake"),
                                   QStringLiteral("yakuake"),
                                   QStringLiteral("sakura"),
                                   QStringLiteral("eterm"),
                                   QStringLiteral("terminal"),
                                   QStringLiteral("ptyxis"),
                                   QStringLiteral("org.gnome.ptyxis"),
                                   QStringLiteral("contour"),
                                   QStringLiteral("cool-retro-term"),
                                   QStringLiteral("deepin-terminal"),
                                   QStringLiteral("io.elementary.terminal"),
                                   QStringLiteral("blackbox"),
                                   QStringLiteral("ghostty"),
                                   QStringLiteral("com.mitchellh.ghostty")};
    return names;
}

bool isTerminal(const QStringList& wmClass) {
    return std::any_of(wmClass.cbegin(), wmClass.cend(),
                       [](const QString& name) { return terminalClasses().contains(name.toLower()); });
}

bool isMarkerFormat(const QString& format) {
    return format.startsWith(QLatin1String("org.nspasteboard.")) ||
           format == QLatin1String("x-kde-passwordManagerHint");
}

// The one pending clipboard restore of the process.
class ClipboardRestore : public QObject {
public:
    static ClipboardRestore& instance() {
        static ClipboardRestore* restore = new ClipboardRestore();
        return *restore;
    }

    bool isPending() const { return m_saved.has_value(); }

    // Saves the user's clipboard, unless a restore is pending: then the contents saved
    // first are still the ones to give back.
    void saveIfIdle() {
        if (!m_saved) m_saved = readClipboardContents();
    }

    // Follows our text on the clipboard and restores at the latest after `delayMs`.
    void begin(ServedMimeData* ours, int delayMs) {
        track(ours);
        m_started.start();
        m_deadline.start(delayMs);
    }

    // A paste without restore (copyToClipboard) or one that failed: the text stays.
    void abandon() {
        m_saved.reset();
        m_deadline.stop();
        m_settle.stop();
        m_ours = nullptr;
    }

    void keysSent() { m_keysSent = true; }

private:
    ClipboardRestore() {
        m_deadline.setSingleShot(true);
        m_settle.setSingleShot(true);
        connect(&m_deadline, &QTimer::timeout, this, &ClipboardRestore::restore);
        connect(&m_settle, &QTimer::timeout, this, &ClipboardRestore::restore);
    }

    void track(ServedMimeData* ours) {
        m_ours = ours;
        m_keysSent = false;
        m_settle.stop();
        ours->onServed = [this, guard = QPointer<QMimeData>(ours)](const QString& format) {
            if (!guard || guard != m_ours || !m_keysSent || isMarkerFormat(format)) return;
            // Restore a moment after the target's last request, never before the floor.
            const int wait = std::max<int>(kServedSettleMs, kMinimumRestoreMs - int(m_started.elapsed()));
            if (!m_deadline.isActive() || m_deadline.remainingTime() > wait) m_settle.start(wait);
        };
    }

    void restore() {
        m_deadline.stop();
        m_settle.stop();
        if (!m_saved) return;
        const QList<ClipboardItem> saved = *std::exchange(m_saved, std::nullopt);
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!m_ours || clipboard->mimeData(QClipboard::Clipboard) != m_ours) {
            logger().notice(QStringLiteral("Clipboard changed since the paste; not restoring"));
            m_ours = nullptr;
            return;
        }
        m_ours = nullptr;
        if (saved.isEmpty()) return;  // nothing to give back: the text stays
        clipboard->setMimeData(mimeDataFor(saved), QClipboard::Clipboard);
        logger().info(QStringLiteral("Clipboard restored (%1 formats)").arg(saved.size()));
    }

    std::optional<QList<ClipboardItem>> m_saved;
    QPointer<QMimeData> m_ours;
    bool m_keysSent = false;
    QElapsedTimer m_started;
    QTimer m_deadline;
    QTimer m_settle;
};

void cannotPaste(const QString& reason) {
    logger().error(QStringLiteral("Cannot paste: %1").arg(reason));
    ClipboardRestore::instance().abandon();
    ToastPresenter::shared().showNotification(
        QStringLiteral("Could not paste (%1). The text is on the clipboard.").arg(reason), NotificationType::error,
        4.0);
}

void postPasteKeys(unsigned int keycode, bool terminal, bool switched, int previousGroup) {
    XTestKeyboard& keyboard = XTestKeyboard::shared();
    QList<unsigned long> modifiers{XK_Control_L};
    if (terminal) modifiers.append(XK_Shift_L);
    if (!keyboard.sendChord(modifiers, keycode)) {
        cannotPaste(QStringLiteral("the key events could not be sent"));
        return;
    }
    ClipboardRestore::instance().keysSent();
    logger().notice(terminal ? QStringLiteral("XTest events posted for Ctrl+Shift+V")
                             : QStringLiteral("XTest events posted for Ctrl+V"));
    if (switched) {
        QTimer::singleShot(kLayoutRestoreMs, qApp, [previousGroup] {
            xkb::lockGroup(XTestKeyboard::shared().display(), previousGroup);
            logger().notice(QStringLiteral("Restored keyboard group %1").arg(previousGroup));
        });
    }
}

void performPaste() {
    XTestKeyboard& keyboard = XTestKeyboard::shared();
    if (!keyboard.isAvailable()) return cannotPaste(QStringLiteral("no X11 display with XTest"));
    if (!keyboard.focusedWindow()) return cannotPaste(QStringLiteral("no window has the keyboard focus"));
    Display* display = keyboard.display();
    const bool terminal = isTerminal(keyboard.focusedWindowClass());
    const int group = xkb::currentGroup(display);
    const std::optional<xkb::KeyChoice> choice = xkb::findKey(display, XK_v);
    if (!choice) return cannotPaste(QStringLiteral("no keyboard layout has a V key"));
    bool switched = false;
    if (choice->needsSwitch) {
        switched = xkb::lockGroup(display, choice->group);
        if (switched) logger().notice(QStringLiteral("Switched keyboard group to %1").arg(choice->group));
        else logger().error(QStringLiteral("Keyboard group switch to %1 failed").arg(choice->group));
    }
    logger().notice(QStringLiteral("Pasting: inputSource=group %1, switched=%2").arg(group).arg(switched ? 1 : 0));
    const unsigned int keycode = choice->keycode;
    QTimer::singleShot(switched ? kLayoutSwitchSettleMs : 0, qApp,
                       [keycode, terminal, switched, group] { postPasteKeys(keycode, terminal, switched, group); });
}
}  // namespace

void CursorPaster::pasteAtCursor(const QString& text, Clipboard after) {
    const UserDefaults& defaults = UserDefaults::standard();
    const bool keep = after == Clipboard::keep || defaults.boolValue(settings::copyToClipboard);
    ClipboardRestore& restore = ClipboardRestore::instance();
    if (keep) {
        restore.abandon();
        ClipboardManager::setClipboard(text, false);
    } else {
        const QVariant stored = defaults.object(settings::clipboardRestoreDelay);
        const double seconds = stored.isValid() ? stored.toDouble() : 2.0;
        const int delayMs = std::max(kMinimumRestoreMs, int(seconds * 1000.0));
        restore.saveIfIdle();
        ServedMimeData* ours = ClipboardManager::writeText(text, true);
        restore.begin(ours, delayMs);
    }
    QTimer::singleShot(kPasteDelayMs, qApp, &performPaste);
}

void CursorPaster::pressReturn() {
    XTestKeyboard& keyboard = XTestKeyboard::shared();
    if (!keyboard.isAvailable()) return;
    const unsigned int keycode = keyboard.keycodeFor(XK_Return);
    keyboard.sendChord({}, keycode);
}

bool CursorPaster::isRestorePending() { return ClipboardRestore::instance().isPending(); }

}  // namespace quillsong
