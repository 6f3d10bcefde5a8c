// Starts the real quillsong binary and checks its command line and clean shutdown.
#include "support/rigs.h"

#include <gtest/gtest.h>

#include "platform/intents/recorder_intents.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QTest>

#include <csignal>

namespace {

QProcess* startApp(const QStringList& args) {
    auto* process = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process->setProcessEnvironment(env);
    process->start(QStringLiteral(QUILLSONG_APP_BINARY), args);
    return process;
}

}  // namespace

TEST(AppProcess, VersionPrintsNameAndVersion) {
    std::unique_ptr<QProcess> app(startApp({QStringLiteral("--version")}));
    ASSERT_TRUE(app->waitForFinished(30000));
    EXPECT_EQ(app->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app->exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(app->readAllStandardOutput()).trimmed(),
              QStringLiteral("Quillsong " QUILLSONG_VERSION));
}

TEST(AppProcess, QuitRequestEndsCleanly) {
    // The application takes its name on the session bus: one such process at a time.
    quillsong::test::holdRigLock(QStringLiteral("quillsong-dbus-name"));
    std::unique_ptr<QProcess> app(startApp({}));
    ASSERT_TRUE(app->waitForStarted(30000));
    // The application holds its bus name once it has claimed it, which is after its quit
    // handler is in place.
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    ASSERT_NE(bus, nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return bus->isServiceRegistered(quillsong::RecorderIntentService::serviceName).value(); }, 60000))
        << app->readAllStandardError().toStdString();
    ASSERT_EQ(app->state(), QProcess::Running) << app->readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(app->processId()), SIGTERM);
    ASSERT_TRUE(app->waitForFinished(30000));
    EXPECT_EQ(app->exitStatus(), QProcess::NormalExit) << app->readAllStandardError().toStdString();
    EXPECT_EQ(app->exitCode(), 0) << app->readAllStandardError().toStdString();
}
