#include "platform/logind/shutdown_monitor.h"

namespace quillsong {

ShutdownMonitor::ShutdownMonitor(QObject* parent) : ShutdownMonitor(QDBusConnection::systemBus(), parent) {}

ShutdownMonitor::ShutdownMonitor(const QDBusConnection& bus, QObject* parent) : QObject(parent) {
    QDBusConnection connection(bus);
    m_connected =
        connection.isConnected() &&
        connection.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                           QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForShutdown"), this,
                           SLOT(onPrepareForShutdown(bool)));
}

void ShutdownMonitor::onPrepareForShutdown(bool start) {
    if (start) Q_EMIT aboutToShutDown();
}

}  // namespace quillsong
