#pragma once
#include <QDBusConnection>
#include <QObject>

namespace quillsong {

// Tells when the machine has woken from sleep: logind's PrepareForSleep(false) on
// the system bus (or on the bus given, for tests).
class SleepMonitor : public QObject {
    Q_OBJECT
public:
    explicit SleepMonitor(QObject* parent = nullptr);
    SleepMonitor(const QDBusConnection& bus, QObject* parent = nullptr);
    bool isConnected() const { return m_connected; }

Q_SIGNALS:
    void aboutToSleep();
    void resumed();

private Q_SLOTS:
    void onPrepareForSleep(bool start);

private:
    bool m_connected = false;
};

}  // namespace quillsong
