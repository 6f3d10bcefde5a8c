#include "platform/portal/global_shortcuts_portal.h"

#include "platform/async/monotonic_time.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"

#include <QDBusMessage>
#include <QDBusMetaType>

#include <algorithm>

namespace quillsong {
namespace {
const Log& globalShortcutsPortalLog() {
    static const Log log("GlobalShortcuts");
    return log;
}
}  // namespace

GlobalShortcutsPortal::GlobalShortcutsPortal(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), m_bus(bus) {
    registerPortalTypes();
}

GlobalShortcutsPortal::~GlobalShortcutsPortal() {
    if (m_session.isEmpty()) return;
    m_bus.call(
        QDBusMessage::createMethodCall(Portal::service, m_session, Portal::sessionInterface, QStringLiteral("Close")),
        QDBus::NoBlock);
}

QList<PortalShortcut> GlobalShortcutsPortal::shortcuts() {
    return {
        {toggleRecorder,
         {{QStringLiteral("description"), QStringLiteral("Toggle the recorder")},
          {QStringLiteral("preferred_trigger"), QStringLiteral("CTRL+ALT+r")}}},
        {pushToTalk,
         {{QStringLiteral("description"), QStringLiteral("Push to talk: record while held")},
          {QStringLiteral("preferred_trigger"), QStringLiteral("CTRL+ALT+space")}}},
    };
}

int GlobalShortcutsPortal::shortcutsWithKeys() const {
    return int(std::count_if(m_bound.cbegin(), m_bound.cend(), [](const PortalShortcut& s) {
        return !s.properties.value(QStringLiteral("trigger_description")).toString().isEmpty();
    }));
}

void GlobalShortcutsPortal::start() {
    // Some desktops (Plasma 5.27) register only the shortcuts given here and name their
    // shortcut group after the session's token: a fixed one keeps the keys the user
    // assigned from one start to the next.
    const QVariantMap options{{QStringLiteral("session_handle_token"), sessionToken},
                              {QStringLiteral("shortcuts"), QVariant::fromValue(shortcuts())}};
    PortalRequest::call(
        m_bus, interfaceName, QStringLiteral("CreateSession"), {}, options,
        [this](uint response, const QVariantMap& results) {
            m_session = results.value(QStringLiteral("session_handle")).toString();
            if (response != 0 || m_session.isEmpty()) {
                const QString reason = results.value(QStringLiteral("error"), QStringLiteral("refused")).toString();
                globalShortcutsPortalLog().error(QStringLiteral("No global shortcuts session: %1").arg(reason));
                Q_EMIT failed(reason);
                return;
            }
            bind();
        },
        this);
}

void GlobalShortcutsPortal::bind() {
    for (const char* signal : {"Activated", "Deactivated"}) {
        const char* slot = qstrcmp(signal, "Activated") == 0
                               ? SLOT(onActivated(QDBusObjectPath, QString, qulonglong, QVariantMap))
                               : SLOT(onDeactivated(QDBusObjectPath, QString, qulonglong, QVariantMap));
        m_bus.connect(Portal::service, Portal::path, interfaceName, QLatin1String(signal), this, slot);
    }
    PortalRequest::call(
        m_bus, interfaceName, QStringLiteral("BindShortcuts"),
        {QVariant::fromValue(QDBusObjectPath(m_session)), QVariant::fromValue(shortcuts()), QString()}, {},
        [this](uint response, const QVariantMap& results) {
            if (response != 0) {
                globalShortcutsPortalLog().error(
                    QStringLiteral("The desktop did not bind the shortcuts (response %1)").arg(response));
                Q_EMIT failed(QStringLiteral("the shortcuts were not bound"));
                return;
            }
            const QVariant bound = results.value(QStringLiteral("shortcuts"));
            if (bound.canConvert<QDBusArgument>())
                m_bound = qdbus_cast<QList<PortalShortcut>>(bound.value<QDBusArgument>());
            m_ready = true;
            globalShortcutsPortalLog().notice(QStringLiteral("Global shortcuts bound (%1)").arg(m_bound.size()));
            Q_EMIT ready();
        },
        this);
}

void GlobalShortcutsPortal::onActivated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp,
                                        const QVariantMap&) {
    if (session.path() != m_session) return;
    // A shortcut held down is activated again at the keyboard's repeat rate: one press.
    if (m_held.contains(id)) return;
    m_held.insert(id);
    if (id == toggleRecorder) NotificationCenter::defaultCenter().post(Notifications::toggleMiniRecorder);
    else if (id == pushToTalk) postKey(Notifications::recorderKeyDown, timestamp);
    Q_EMIT activated(id);
}

void GlobalShortcutsPortal::onDeactivated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp,
                                          const QVariantMap&) {
    if (session.path() != m_session) return;
    m_held.remove(id);
    if (id == pushToTalk) postKey(Notifications::recorderKeyUp, timestamp);
    Q_EMIT deactivated(id);
}

void GlobalShortcutsPortal::postKey(const QString& name, qulonglong timestampMs) {
    NotificationCenter::defaultCenter().post(
        name, {}, {{Notifications::Keys::eventTime, keyTime(timestampMs, monotonicSeconds())}});
}

double GlobalShortcutsPortal::keyTime(qulonglong timestampMs, double receivedAt) {
    // The desktop's time of the key event judges tap or hold where it gives a usable
    // one. Some give 0 every time (Plasma 5.27), or a time going backwards: then our
    // time of receipt counts, carried on from the last event so that a press and its
    // release are always measured on one clock.
    const bool usable = timestampMs != 0 && (!m_lastStampMs || timestampMs >= *m_lastStampMs);
    double time = receivedAt;
    if (usable) {
        m_lastStampMs = timestampMs;
        time = double(timestampMs) / 1000.0;
    } else if (m_lastKeyTime) {
        time = *m_lastKeyTime + std::max(0.0, receivedAt - m_lastReceipt);
    }
    m_lastKeyTime = time;
    m_lastReceipt = receivedAt;
    return time;
}

}  // namespace quillsong
