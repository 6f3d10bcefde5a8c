#pragma once
#include <QDBusConnection>
#include <QObject>

namespace quillsong {

// Tells when the machine is about to shut down or reboot: logind's
// PrepareForShutdown(true) on the system bus (or on the bus given, for tests). It comes
// before the session's processes and the user's sound server are stopped.
class ShutdownMonitor : public QObject {
    Q_OBJECT
public:
    explicit ShutdownMonitor(QObject* parent = nullptr);
    ShutdownMonitor(const QDBusConnection& bus, QObject* parent = nullptr);
    bool isConnected() const { return m_connected; }

Q_SIGNALS:
    void aboutToShutDown();

private Q_SLOTS:
    void onPrepareForShutdown(bool start);

private:
    bool m_connected = false;
};

}  // namespace quillsong
