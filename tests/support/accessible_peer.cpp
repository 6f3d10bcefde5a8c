#include "support/accessible_peer.h"

#include <QElapsedTimer>

#include <csignal>

namespace quillsong::test {

AccessiblePeer::AccessiblePeer(const QString& program, const QStringList& arguments,
                               const QProcessEnvironment& environment) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    env.insert(environment);
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(program, arguments);
}

AccessiblePeer::~AccessiblePeer() {
    if (m_stopped) ::kill(pid_t(m_process.processId()), SIGCONT);
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

bool AccessiblePeer::waitFor(const QByteArray& line, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        while (m_process.canReadLine())
            if (m_process.readLine().trimmed() == line) return true;
        if (m_process.state() == QProcess::NotRunning) return false;
        m_process.waitForReadyRead(100);
    }
    return false;
}

bool AccessiblePeer::command(const QByteArray& line) {
    m_process.write(line + '\n');
    return waitFor("ok");
}

void AccessiblePeer::stop() {
    m_stopped = true;
    ::kill(pid_t(m_process.processId()), SIGSTOP);
}

}  // namespace quillsong::test
