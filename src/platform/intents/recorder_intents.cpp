#include "platform/intents/recorder_intents.h"

#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"

#include <QDBusConnectionInterface>

namespace quillsong {
namespace {
const Log& intentsLog() {
    static const Log log("AppIntents");
    return log;
}
}  // namespace

RecorderIntentService::RecorderIntentService(QObject* parent) : QObject(parent), m_bus(QStringLiteral("none")) {}

RecorderIntentService::~RecorderIntentService() {
    if (m_ownsName) m_bus.unregisterService(serviceName);
    if (m_exported) m_bus.unregisterObject(objectPath);
}

RecorderIntentService::Claim RecorderIntentService::claim(const QDBusConnection& bus) {
    m_bus = bus;
    if (!m_bus.isConnected()) {
        m_claimError = QStringLiteral("no D-Bus session bus: %1").arg(m_bus.lastError().message());
        return Claim::unavailable;
    }
    QDBusConnectionInterface* busInterface = m_bus.interface();
    if (!busInterface) {
        m_claimError = QStringLiteral("the session bus does not answer");
        return Claim::unavailable;
    }
    if (!m_exported) {
        m_exported = m_bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots);
        if (!m_exported) {
            m_claimError = QStringLiteral("cannot export %1 on the session bus").arg(objectPath);
            return Claim::unavailable;
        }
    }
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = busInterface->registerService(
        serviceName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid()) {
        m_claimError = reply.error().message();
        return Claim::unavailable;
    }
    if (reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        m_ownsName = true;
        return Claim::primary;
    }
    m_bus.unregisterObject(objectPath);
    m_exported = false;
    return Claim::secondary;
}

QString RecorderIntentService::ToggleRecorder() {
    intentsLog().notice(QStringLiteral("ToggleRecorder called over D-Bus"));
    NotificationCenter::defaultCenter().post(Notifications::toggleMiniRecorder);
    Q_EMIT recorderCommandReceived();
    return toggledDialog;
}

QString RecorderIntentService::DismissRecorder() {
    intentsLog().notice(QStringLiteral("DismissRecorder called over D-Bus"));
    NotificationCenter::defaultCenter().post(Notifications::dismissMiniRecorder);
    return dismissedDialog;
}

QString RecorderIntentService::PressRecorder() {
    NotificationCenter::defaultCenter().post(Notifications::recorderKeyDown);
    Q_EMIT recorderCommandReceived();
    return pressedDialog;
}

QString RecorderIntentService::ReleaseRecorder() {
    NotificationCenter::defaultCenter().post(Notifications::recorderKeyUp);
    return releasedDialog;
}

QString RecorderIntentService::PressRecorderAt(double monotonicSeconds) {
    NotificationCenter::defaultCenter().post(Notifications::recorderKeyDown, {},
                                             {{Notifications::Keys::eventTime, monotonicSeconds}});
    Q_EMIT recorderCommandReceived();
    return pressedDialog;
}

QString RecorderIntentService::ReleaseRecorderAt(double monotonicSeconds) {
    NotificationCenter::defaultCenter().post(Notifications::recorderKeyUp, {},
                                             {{Notifications::Keys::eventTime, monotonicSeconds}});
    return releasedDialog;
}

void RecorderIntentService::Activate() { Q_EMIT activateRequested(); }

void RecorderIntentService::OpenFiles(const QStringList& uris) {
    QList<QUrl> urls;
    for (const QString& text : uris) {
        const QUrl url(text, QUrl::StrictMode);
        if (url.isValid() && url.isLocalFile()) urls.append(url);
        else intentsLog().notice(QStringLiteral("OpenFiles: ignored an entry that is not a file URL"));
    }
    Q_EMIT openFilesRequested(urls);
}

}  // namespace quillsong
