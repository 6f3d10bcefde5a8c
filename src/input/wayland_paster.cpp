#include "input/wayland_paster.h"

#include "input/clipboard_manager.h"
#include "input/cursor_paster.h"
#include "input/paste_timing.h"
#include "model/settings/settings_keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"
#include "platform/notifications/toast_presenter.h"
#include "platform/wayland/data_control_clipboard.h"
#include "platform/wayland/virtual_keyboard.h"
#include "platform/wayland/wayland_connection.h"
#include "platform/wayland/wayland_session.h"

#include <QGuiApplication>

#include <linux/input-event-codes.h>

#include <algorithm>

namespace quillsong {
namespace {
const Log& waylandPasterLog() {
    static const Log log("CursorPaster");
    return log;
}

// The text in the forms Wayland and XWayland clients ask for, with the markers
// clipboard managers honour.
QList<ClipboardItem> textItems(const QString& text, bool transient) {
    const QByteArray utf8 = text.toUtf8();
    QList<ClipboardItem> items{{QStringLiteral("text/plain;charset=utf-8"), utf8},
                               {QStringLiteral("text/plain"), utf8},
                               {QStringLiteral("UTF8_STRING"), utf8},
                               {QStringLiteral("STRING"), text.toLatin1()},
                               {QStringLiteral("TEXT"), utf8}};
    items.append(ClipboardManager::markers(transient));
    return items;
}

KeyChordSender* g_sessionKeys = nullptr;
}  // namespace

WaylandPaster* WaylandPaster::forSession(UserDefaults& defaults) {
    static WaylandPaster* paster = [&defaults] {
        WaylandConnection* connection = WaylandSession::sharedConnection();
        if (!connection || !WaylandSession::current().canSetClipboard()) return static_cast<WaylandPaster*>(nullptr);
        KeyChordSender* keys = WaylandSession::current().canSendKeys() ? nullptr : sessionKeys();
        return new WaylandPaster(
            *connection, defaults, [] { return WaylandSession::focusedWindow(); }, keys, connection);
    }();
    return paster;
}

void WaylandPaster::setSessionKeys(KeyChordSender* keys) { g_sessionKeys = keys; }
KeyChordSender* WaylandPaster::sessionKeys() { return g_sessionKeys; }

void WaylandPaster::tellToPaste(ToastPresenter& toasts, KeyChordSender* keys) {
    if (keys && keys->askAgain()) {
        toasts.showNotification(
            QStringLiteral("The text is on the clipboard: press Ctrl+V to paste it. Quillsong has asked the desktop "
                           "again to let it press the paste keys; allow it to have your next dictations pasted."),
            NotificationType::info, 6.0);
        return;
    }
    static bool told = false;
    if (std::exchange(told, true)) return;
    toasts.showNotification(
        QStringLiteral("The text is on the clipboard: press Ctrl+V to paste it. This desktop does not let "
                       "Quillsong press the paste keys."),
        NotificationType::info, 6.0);
}

WaylandPaster::WaylandPaster(WaylandConnection& connection, UserDefaults& defaults, FocusedQuery focused,
                             KeyChordSender* keys, QObject* parent)
    : QObject(parent),
      m_connection(connection),
      m_defaults(defaults),
      m_focused(std::move(focused)),
      m_clipboard(std::make_unique<DataControlClipboard>(connection)),
      m_virtualKeyboard(keys ? nullptr : std::make_unique<WaylandVirtualKeyboard>(connection)),
      m_keys(keys ? keys : m_virtualKeyboard.get()) {
    m_deadline.setSingleShot(true);
    m_settle.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &WaylandPaster::restore);
    connect(&m_settle, &QTimer::timeout, this, &WaylandPaster::restore);
    connect(m_clipboard.get(), &DataControlClipboard::served, this, &WaylandPaster::onServed);
}

WaylandPaster::~WaylandPaster() = default;

bool WaylandPaster::isAvailable() const { return m_clipboard->isAvailable(); }
bool WaylandPaster::canSendKeys() const { return m_keys->canSendKeys(); }

void WaylandPaster::pasteAtCursor(const QString& text, CursorPaster::Clipboard after, ToastPresenter& toasts) {
    const bool keep = after == CursorPaster::Clipboard::keep || m_defaults.boolValue(settings::copyToClipboard);
    const std::optional<FocusedWindow> window = m_focused ? m_focused() : std::nullopt;
    // An unknown target gets Shift+Insert: terminals and other applications both paste it.
    PasteChord chord = window ? pasteChordFor({window->appId, window->windowClass}) : PasteChord::shiftInsert;
    // Only Shift+Insert pastes the primary selection.
    const bool usePrimary = chord == PasteChord::shiftInsert && m_clipboard->hasPrimarySelection();
    if (chord == PasteChord::shiftInsert && !usePrimary) chord = PasteChord::ctrlV;  // it would paste the old primary

    if (keep) {
        abandon();
    } else if (!m_savedClipboard) {
        // A restore already due keeps the contents saved first.
        m_savedClipboard = m_clipboard->read(WaylandSelection::clipboard);
        if (usePrimary) m_savedPrimary = m_clipboard->read(WaylandSelection::primary);
    } else if (usePrimary && !m_savedPrimary) {
        m_savedPrimary = m_clipboard->read(WaylandSelection::primary);
    }
    const QList<ClipboardItem> items = textItems(text, !keep);
    m_clipboardOffer = m_clipboard->offer(items, WaylandSelection::clipboard);
    m_primaryOffer = usePrimary ? m_clipboard->offer(items, WaylandSelection::primary) : 0;
    if (!m_clipboardOffer) {
        waylandPasterLog().error(QStringLiteral("Cannot paste: the compositor did not take the clipboard"));
        abandon();
        return;
    }
    if (!keep) {
        m_keysSent = false;
        m_settle.stop();
        m_started.start();
        m_deadline.start(paste::restoreDeadlineMs(m_defaults));
    }
    QTimer::singleShot(paste::kPasteDelayMs, Qt::PreciseTimer, this,
                       [this, chord, &toasts] { sendPasteKeys(chord, toasts); });
}

void WaylandPaster::sendPasteKeys(PasteChord chord, ToastPresenter& toasts) {
    bool sent = false;
    switch (chord) {
    case PasteChord::ctrlV: sent = m_keys->sendChord({KEY_LEFTCTRL}, KEY_V); break;
    case PasteChord::ctrlShiftV: sent = m_keys->sendChord({KEY_LEFTCTRL, KEY_LEFTSHIFT}, KEY_V); break;
    case PasteChord::shiftInsert: sent = m_keys->sendChord({KEY_LEFTSHIFT}, KEY_INSERT); break;
    }
    if (!sent) {
        waylandPasterLog().error(QStringLiteral("Cannot paste: no virtual keyboard and no keyboard session"));
        abandon();
        tellToPaste(toasts, m_keys);
        return;
    }
    m_keysSent = true;
    waylandPasterLog().notice(QStringLiteral("Key events posted for %1").arg(pasteChordName(chord)));
    Q_EMIT pasteKeysSent(pasteChordName(chord));
}

void WaylandPaster::onServed(quint64 id, const QString& format) {
    if (!m_savedClipboard || !m_keysSent || paste::isMarkerFormat(format)) return;
    if (id != m_clipboardOffer && id != m_primaryOffer) return;
    // Restore a moment after the target's last request, never before the floor.
    const int wait = paste::settleAfterServedMs(m_started.elapsed());
    if (!m_deadline.isActive() || m_deadline.remainingTime() > wait) m_settle.start(wait);
}

void WaylandPaster::restore() {
    m_deadline.stop();
    m_settle.stop();
    if (!m_savedClipboard) return;
    const QList<ClipboardItem> clipboard = *std::exchange(m_savedClipboard, std::nullopt);
    const std::optional<QList<ClipboardItem>> primary = std::exchange(m_savedPrimary, std::nullopt);
    m_connection.roundtrip();  // hear of a selection another client set meanwhile
    // What the user copied meanwhile stays; an empty saved selection leaves our text.
    if (!m_clipboard->isCurrent(m_clipboardOffer)) {
        waylandPasterLog().notice(QStringLiteral("Clipboard changed since the paste; not restoring"));
    } else if (clipboard.isEmpty()) {
        waylandPasterLog().info(QStringLiteral("Clipboard was empty before the paste; the text stays on it"));
    } else if (m_clipboard->offer(clipboard, WaylandSelection::clipboard)) {
        waylandPasterLog().info(QStringLiteral("Clipboard restored (%1 formats)").arg(clipboard.size()));
    } else {
        waylandPasterLog().error(QStringLiteral("Clipboard not restored: the compositor did not take it"));
    }
    // The primary selection is given back, or emptied again when it was empty before.
    if (primary && m_primaryOffer && m_clipboard->isCurrent(m_primaryOffer)) {
        if (primary->isEmpty()) m_clipboard->clear(WaylandSelection::primary);
        else m_clipboard->offer(*primary, WaylandSelection::primary);
    }
    m_clipboardOffer = m_primaryOffer = 0;
    Q_EMIT restored();
}

void WaylandPaster::abandon() {
    m_savedClipboard.reset();
    m_savedPrimary.reset();
    m_deadline.stop();
    m_settle.stop();
}

void WaylandPaster::pressReturn() { m_keys->sendChord({}, KEY_ENTER); }

}  // namespace quillsong
