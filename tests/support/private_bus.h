#pragma once
// A bus daemon of one test's own (session configuration), for what no other test may
// see: a stand-in logind, a bus handed to a child as its system bus.
#include <QProcess>
#include <QString>

namespace quillsong::test {

class PrivateBus {
public:
    PrivateBus() {
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        m_daemon.waitForReadyRead(5000);
        address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus() {
        m_daemon.terminate();
        m_daemon.waitForFinished(2000);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;
    QString address;

private:
    QProcess m_daemon;
};

}  // namespace quillsong::test
