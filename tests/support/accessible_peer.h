#pragma once
// A helper program with accessibility on, on the X display, talked to over its
// standard input and output one line at a time.
#include "support/waits.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace quillsong::test {

class AccessiblePeer {
public:
    // Starts `program` with the xcb platform and accessibility on, plus `environment`.
    AccessiblePeer(const QString& program, const QStringList& arguments,
                   const QProcessEnvironment& environment = QProcessEnvironment());
    ~AccessiblePeer();
    AccessiblePeer(const AccessiblePeer&) = delete;
    AccessiblePeer& operator=(const AccessiblePeer&) = delete;

    // Waits for the line `line`; false on time-out or when the peer ended.
    bool waitFor(const QByteArray& line, int timeoutMs = kEventWaitMs);
    // Sends `line` and waits for the peer's "ok".
    bool command(const QByteArray& line);
    qint64 pid() const { return m_process.processId(); }
    // Freezes the peer (SIGSTOP) until it is destroyed.
    void stop();

private:
    QProcess m_process;
    bool m_stopped = false;
};

}  // namespace quillsong::test
