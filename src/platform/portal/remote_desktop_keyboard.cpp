#include "platform/portal/remote_desktop_keyboard.h"

#include "platform/log/log.h"
#include "platform/portal/portal_request.h"
#include "platform/wayland/seat_keymap.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QUuid>

#include <linux/input-event-codes.h>

namespace quillsong {
namespace {
const Log& remoteDesktopKeyboardLog() {
    static const Log log("RemoteDesktop");
    return log;
}
constexpr quint32 kKeyboardDevice = 1;
constexpr quint32 kPersistUntilRevoked = 2;
}  // namespace

RemoteDesktopKeyboard::RemoteDesktopKeyboard(const SeatKeymap* keymap, const QDBusConnection& bus, QObject* parent)
    : QObject(parent), m_bus(bus), m_keymap(keymap) {}

RemoteDesktopKeyboard::~RemoteDesktopKeyboard() { closeSession(); }

void RemoteDesktopKeyboard::closeSession() {
    if (m_session.isEmpty()) return;
    m_bus.disconnect(Portal::service, m_session, Portal::sessionInterface, QStringLiteral("Closed"), this,
                     SLOT(onClosed()));
    m_bus.call(
        QDBusMessage::createMethodCall(Portal::service, m_session, Portal::sessionInterface, QStringLiteral("Close")),
        QDBus::NoBlock);
    m_session.clear();
}

void RemoteDesktopKeyboard::start() {
    closeSession();  // one the user declined
    m_ready = false;
    m_asking = true;
    m_lastAsked.start();
    m_version = Portal::interfaceVersion(m_bus, interfaceName);
    if (m_version == 0) return fail(QStringLiteral("the desktop has no remote desktop portal"));
    const QString token = QStringLiteral("quillsong_") + QUuid::createUuid().toString(QUuid::Id128);
    PortalRequest::call(
        m_bus, interfaceName, QStringLiteral("CreateSession"), {}, {{QStringLiteral("session_handle_token"), token}},
        [this](uint response, const QVariantMap& results) {
            m_session = results.value(QStringLiteral("session_handle")).toString();
            if (response != 0 || m_session.isEmpty())
                return fail(results.value(QStringLiteral("error"), QStringLiteral("no session")).toString());
            m_bus.connect(Portal::service, m_session, Portal::sessionInterface, QStringLiteral("Closed"), this,
                          SLOT(onClosed()));
            selectDevices();
        },
        this);
}

void RemoteDesktopKeyboard::selectDevices() {
    QVariantMap options{{QStringLiteral("types"), kKeyboardDevice}};
    if (m_version >= 2) {
        options.insert(QStringLiteral("persist_mode"), kPersistUntilRevoked);
        const QString restore = m_tokens.load ? m_tokens.load() : QString();
        if (!restore.isEmpty()) options.insert(QStringLiteral("restore_token"), restore);
    }
    PortalRequest::call(
        m_bus, interfaceName, QStringLiteral("SelectDevices"), {QVariant::fromValue(QDBusObjectPath(m_session))},
        options,
        [this](uint response, const QVariantMap& results) {
            if (response != 0)
                return fail(
                    results.value(QStringLiteral("error"), QStringLiteral("no keyboard was granted")).toString());
            startSession();
        },
        this);
}

void RemoteDesktopKeyboard::startSession() {
    PortalRequest::call(
        m_bus, interfaceName, QStringLiteral("Start"), {QVariant::fromValue(QDBusObjectPath(m_session)), QString()}, {},
        [this](uint response, const QVariantMap& results) {
            if (response == 1) return fail(QStringLiteral("the user declined"));
            if (response != 0)
                return fail(
                    results.value(QStringLiteral("error"), QStringLiteral("the session did not start")).toString());
            if (!(results.value(QStringLiteral("devices")).toUInt() & kKeyboardDevice))
                return fail(QStringLiteral("the desktop shared no keyboard"));
            const QString restore = results.value(QStringLiteral("restore_token")).toString();
            if (!restore.isEmpty() && m_tokens.save) m_tokens.save(restore);
            m_ready = true;
            m_asking = false;
            remoteDesktopKeyboardLog().notice(
                QStringLiteral("Keyboard session started (portal version %1)").arg(m_version));
            // A seat with no keyboard yet (a headless GNOME) gains one with the session's
            // first key, and its clients bind it too late to see that key: a lone Shift
            // now makes the keyboard, so the first paste lands.
            if (m_keymap && !m_keymap->hasKeymap()) {
                remoteDesktopKeyboardLog().info(QStringLiteral("The seat has no keyboard yet: waking it"));
                sendChord({}, KEY_LEFTSHIFT);
            }
            Q_EMIT ready();
        },
        this);
}

void RemoteDesktopKeyboard::fail(const QString& reason) {
    remoteDesktopKeyboardLog().error(QStringLiteral("No keyboard session: %1").arg(reason));
    m_ready = false;
    m_asking = false;
    Q_EMIT failed(reason);
}

bool RemoteDesktopKeyboard::askAgain() {
    if (m_ready || m_asking) return false;
    if (m_lastAsked.isValid() && m_lastAsked.elapsed() < m_askAgainIntervalMs) return false;
    remoteDesktopKeyboardLog().notice(QStringLiteral("Asking the desktop again for a keyboard session"));
    start();
    return m_asking;
}

void RemoteDesktopKeyboard::onClosed() {
    remoteDesktopKeyboardLog().notice(QStringLiteral("The desktop closed the keyboard session"));
    m_ready = false;
    m_session.clear();
    m_pending.clear();
    Q_EMIT closed();
}

bool RemoteDesktopKeyboard::sendChord(const QList<quint32>& modifierKeys, quint32 key) {
    if (!m_ready) return false;
    const auto code = [this](quint32 usKey) { return m_keymap ? m_keymap->translate(usKey) : usKey; };
    for (const quint32 modifier : modifierKeys) m_pending.append({code(modifier), true});
    m_pending.append({code(key), true});
    m_pending.append({code(key), false});
    for (auto it = modifierKeys.crbegin(); it != modifierKeys.crend(); ++it) m_pending.append({code(*it), false});
    if (!m_sending) sendNext();
    return true;
}

void RemoteDesktopKeyboard::sendNext() {
    if (m_pending.isEmpty() || m_session.isEmpty()) {
        m_sending = false;
        m_pending.clear();
        Q_EMIT chordDelivered();
        return;
    }
    m_sending = true;
    const QPair<quint32, bool> event = m_pending.takeFirst();
    QDBusMessage call = QDBusMessage::createMethodCall(Portal::service, Portal::path, interfaceName,
                                                       QStringLiteral("NotifyKeyboardKeycode"));
    call << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariantMap() << int(event.first)
         << quint32(event.second ? 1 : 0);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        if (watcher->isError()) {
            remoteDesktopKeyboardLog().error(
                QStringLiteral("A key event was refused: %1").arg(watcher->error().message()));
            // Type nothing more, but never leave a key held down.
            m_pending.removeIf([](const QPair<quint32, bool>& e) { return e.second; });
        }
        sendNext();
    });
}

}  // namespace quillsong
