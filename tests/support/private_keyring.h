#pragma once
// gnome-keyring on a session bus of its own, unlocked, which its owner can freeze
// (SIGSTOP) and thaw. Header only: the keyring tests and the keyring benchmark use it.
// start() points this process's DBUS_SESSION_BUS_ADDRESS at the private bus, so every
// D-Bus connection made afterwards talks to this keyring alone (no service activation).
#include "model/credentials/keychain_service.h"
#include "support/waits.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <csignal>

namespace quillsong::test {

class PrivateKeyring {
public:
    // Empty when the keyring answers; otherwise why not.
    QString start() {
        const QString config = m_runtime.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) return QStringLiteral("cannot write the bus config");
        file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                  "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                  "<busconfig><type>session</type><listen>unix:path=%1/bus</listen>"
                                  "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                  "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                       .arg(m_runtime.path())
                       .toUtf8());
        file.close();
        m_bus.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config,
                                                    QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!m_bus.waitForStarted(kEventWaitMs)) return QStringLiteral("dbus-daemon did not start");
        QByteArray address;
        while (!address.contains('\n') && m_bus.waitForReadyRead(kEventWaitMs))
            address += m_bus.readAllStandardOutput();
        address = address.trimmed();
        if (address.isEmpty()) return QStringLiteral("dbus-daemon gave no address");
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(address));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        m_keyring.setProcessEnvironment(env);
        m_keyring.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_keyring.start(
            QStringLiteral("gnome-keyring-daemon"),
            {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        if (!m_keyring.waitForStarted(kEventWaitMs)) return QStringLiteral("gnome-keyring did not start");
        m_keyring.write("stall-test-keyring");
        m_keyring.closeWriteChannel();
        // The daemon takes its bus name a moment after it started: asked until it stores.
        KeychainService probe(QStringLiteral("com.quellstone.Quillsong.stall-probe"));
        const QDeadlineTimer deadline(kEventWaitMs);
        while (!probe.saveString(QStringLiteral("x"), QStringLiteral("probe"), true)) {
            if (deadline.hasExpired()) return QStringLiteral("the private keyring never stored an item");
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        return {};
    }
    void freeze() { ::kill(pid_t(m_keyring.processId()), SIGSTOP); }
    void thaw() { ::kill(pid_t(m_keyring.processId()), SIGCONT); }
    ~PrivateKeyring() {
        thaw();
        m_keyring.terminate();
        m_keyring.waitForFinished(10000);
        m_bus.terminate();
        m_bus.waitForFinished(10000);
    }

private:
    QTemporaryDir m_runtime;
    QProcess m_bus;
    QProcess m_keyring;
};

}  // namespace quillsong::test
