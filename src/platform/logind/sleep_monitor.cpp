#include "platform/logind/sleep_monitor.h"

#include "platform/log/log.h"

namespace quillsong {

namespace {
const Log& sleepMonitorLog() {
    static const Log log("SleepMonitor");
    return log;
}
}  // namespace

SleepMonitor::SleepMonitor(QObject* parent) : SleepMonitor(QDBusConnection::systemBus(), parent) {}

SleepMonitor::SleepMonitor(const QDBusConnection& bus, QObject* parent) : QObject(parent) {
    QDBusConnection connection(bus);
    m_connected =
        connection.isConnected() &&
        connection.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                           QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                           SLOT(onPrepareForSleep(bool)));
    if (!m_connected)
        sleepMonitorLog().notice(QStringLiteral("Wake notifications unavailable: no logind on the system bus"));
}

void SleepMonitor::onPrepareForSleep(bool start) {
    if (start) Q_EMIT aboutToSleep();
    else Q_EMIT resumed();
}

}  // namespace quillsong
