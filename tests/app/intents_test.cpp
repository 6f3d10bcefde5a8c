// The D-Bus face of the application on the rig's private session bus: the recorder
// actions, file hand-over, and one instance per session across real processes.
#include "platform/defaults/user_defaults.h"
#include "platform/intents/recorder_intents.h"
#include "platform/notifications/notification_center.h"
#include "platform/paths/app_paths.h"
#include "support/rigs.h"
#include "support/waits.h"

#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace quillsong;

namespace {

// The well-known name is one per bus: one test process at a time may own it.
::testing::AssertionResult requireSessionBus() {
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") || !QDBusConnection::sessionBus().isConnected())
        return ::testing::AssertionFailure() << "no D-Bus session bus: run the tests inside tests/support/with-rigs";
    test::holdRigLock(QStringLiteral("quillsong-dbus-name"));
    return ::testing::AssertionSuccess();
}

QDBusMessage callOver(QDBusConnection& connection, const QString& method, const QVariantList& args = {}) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(RecorderIntentService::serviceName, RecorderIntentService::objectPath,
                                       RecorderIntentService::interfaceName, method);
    call.setArguments(args);
    QDBusPendingCall pending = connection.asyncCall(call, 10000);
    QDBusPendingCallWatcher watcher(pending);
    if (!QTest::qWaitFor([&] { return watcher.isFinished(); }, 12000)) return QDBusMessage();
    return pending.reply();
}

bool nameOwned() {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(RecorderIntentService::serviceName).value();
}

}  // namespace

TEST(RecorderIntents, MethodsPostTheRecorderEventsAndHandOverFiles) {
    ASSERT_TRUE(requireSessionBus());
    RecorderIntentService service;
    ASSERT_EQ(service.claim(), RecorderIntentService::Claim::primary) << service.claimError().toStdString();

    QStringList events;
    QObject context;
    for (const QString& name : {Notifications::toggleMiniRecorder, Notifications::dismissMiniRecorder,
                                Notifications::recorderKeyDown, Notifications::recorderKeyUp})
        NotificationCenter::defaultCenter().addObserver(name, &context,
                                                        [&events](const Notification& n) { events.append(n.name); });
    QSignalSpy activations(&service, &RecorderIntentService::activateRequested);
    QSignalSpy files(&service, &RecorderIntentService::openFilesRequested);

    QDBusConnection client =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("intents-client"));
    ASSERT_TRUE(client.isConnected());
    struct Case {
        const char* method;
        QString reply;
        QStringList eventsAfter;
    };
    const Case cases[] = {
        {"ToggleRecorder", RecorderIntentService::toggledDialog, {Notifications::toggleMiniRecorder}},
        {"ToggleRecorder",
         RecorderIntentService::toggledDialog,
         {Notifications::toggleMiniRecorder, Notifications::toggleMiniRecorder}},
        {"DismissRecorder",
         RecorderIntentService::dismissedDialog,
         {Notifications::toggleMiniRecorder, Notifications::toggleMiniRecorder, Notifications::dismissMiniRecorder}},
        {"PressRecorder",
         RecorderIntentService::pressedDialog,
         {Notifications::toggleMiniRecorder, Notifications::toggleMiniRecorder, Notifications::dismissMiniRecorder,
          Notifications::recorderKeyDown}},
        {"ReleaseRecorder",
         RecorderIntentService::releasedDialog,
         {Notifications::toggleMiniRecorder, Notifications::toggleMiniRecorder, Notifications::dismissMiniRecorder,
          Notifications::recorderKeyDown, Notifications::recorderKeyUp}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        const QDBusMessage reply = callOver(client, QString::fromLatin1(c.method));
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        EXPECT_EQ(reply.arguments().value(0).toString(), c.reply);
        EXPECT_EQ(events, c.eventsAfter);
    }
    EXPECT_EQ(activations.count(), 0) << "the recorder actions never raise a window";

    // The command's own time of the key travels with its press and release.
    QList<QVariant> times;
    for (const QString& name : {Notifications::recorderKeyDown, Notifications::recorderKeyUp})
        NotificationCenter::defaultCenter().addObserver(name, &context, [&times](const Notification& n) {
            times.append(n.userInfo.value(Notifications::Keys::eventTime));
        });
    EXPECT_EQ(callOver(client, QStringLiteral("PressRecorderAt"), {12.5}).arguments().value(0).toString(),
              RecorderIntentService::pressedDialog);
    EXPECT_EQ(callOver(client, QStringLiteral("ReleaseRecorderAt"), {12.75}).arguments().value(0).toString(),
              RecorderIntentService::releasedDialog);
    EXPECT_EQ(times, (QList<QVariant>{12.5, 12.75}));

    ASSERT_EQ(callOver(client, QStringLiteral("Activate")).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(activations.count(), 1);
    const QStringList uris = {QStringLiteral("file:///tmp/a%20b.wav"), QStringLiteral("https://example.com/x.wav"),
                              QStringLiteral("not a url"), QStringLiteral("file:///tmp/c.mp3")};
    ASSERT_EQ(callOver(client, QStringLiteral("OpenFiles"), {uris}).type(), QDBusMessage::ReplyMessage);
    ASSERT_EQ(files.count(), 1);
    EXPECT_EQ(files.at(0).at(0).value<QList<QUrl>>(), (QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/a b.wav")),
                                                                   QUrl::fromLocalFile(QStringLiteral("/tmp/c.mp3"))}));

    // Another connection cannot take the name over: it is told to hand over instead.
    RecorderIntentService second;
    EXPECT_EQ(second.claim(client), RecorderIntentService::Claim::secondary);
    EXPECT_EQ(callOver(client, QStringLiteral("ToggleRecorder")).arguments().value(0).toString(),
              RecorderIntentService::toggledDialog);
    QDBusConnection::disconnectFromBus(QStringLiteral("intents-client"));
}

TEST(SingleInstance, SecondStartHandsOverToTheFirst) {
    ASSERT_TRUE(requireSessionBus());
    ASSERT_FALSE(nameOwned());
    {
        // Past onboarding, so the opened file reaches the main window at once.
        UserDefaults settings(AppPaths::settingsDir() + QStringLiteral("/settings.json"));
        settings.set(QStringLiteral("hasCompletedOnboarding"), true);
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    QProcess first;
    first.setProcessEnvironment(env);
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(QStringLiteral(QUILLSONG_APP_BINARY), {});
    ASSERT_TRUE(first.waitForStarted(30000));
    QByteArray firstOutput;
    auto firstSaid = [&](const char* text) {
        return QTest::qWaitFor(
            [&] {
                firstOutput += first.readAll();
                return firstOutput.contains(text);
            },
            30000);
    };
    ASSERT_TRUE(QTest::qWaitFor(nameOwned, quillsong::test::kEventWaitMs)) << first.readAll().toStdString();

    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    QFile(work.filePath(QStringLiteral("talk.wav"))).open(QIODevice::WriteOnly);
    auto startSecond = [&](const QStringList& args, QByteArray* output) {
        QProcess second;
        second.setProcessEnvironment(env);
        second.setWorkingDirectory(work.path());
        second.start(QStringLiteral(QUILLSONG_APP_BINARY), args);
        if (!second.waitForFinished(60000)) return -1;
        if (output) *output = second.readAllStandardOutput();
        return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -2;
    };

    EXPECT_EQ(startSecond({QStringLiteral("notes.txt"), QStringLiteral("talk.wav")}, nullptr), 0);
    EXPECT_TRUE(firstSaid("Opened file for Transcribe Audio: talk.wav")) << firstOutput.toStdString();

    EXPECT_EQ(startSecond({}, nullptr), 0);
    EXPECT_TRUE(firstSaid("Another start asked for the window")) << firstOutput.toStdString();

    QByteArray reply;
    EXPECT_EQ(startSecond({QStringLiteral("--toggle-recorder")}, &reply), 0);
    EXPECT_EQ(reply.trimmed(), QByteArray("Quillsong recorder toggled"));
    EXPECT_TRUE(firstSaid(".toggleMiniRecorder notification received")) << firstOutput.toStdString();
    EXPECT_EQ(startSecond({QStringLiteral("--dismiss-recorder")}, &reply), 0);
    EXPECT_EQ(reply.trimmed(), QByteArray("Quillsong recorder dismissed"));
    // A compositor binding's press and release take the hotkey's tap-or-hold path.
    EXPECT_EQ(startSecond({QStringLiteral("--recorder-press")}, &reply), 0);
    EXPECT_EQ(reply.trimmed(), QByteArray("Quillsong recorder pressed"));
    EXPECT_TRUE(firstSaid("handleCustomShortcutKeyDown: toggling mini recorder")) << firstOutput.toStdString();
    EXPECT_EQ(startSecond({QStringLiteral("--recorder-release")}, &reply), 0);
    EXPECT_EQ(reply.trimmed(), QByteArray("Quillsong recorder released"));

    EXPECT_EQ(first.state(), QProcess::Running) << "the first instance keeps running";
    ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(30000));
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_TRUE(QTest::qWaitFor([] { return !nameOwned(); }, quillsong::test::kEventWaitMs))
        << "the name is released on exit";
}

// The launcher's own answers when its one call cannot be made: it says why and exits 1
// without starting the application (a release never starts it).
TEST(Launcher, ACallThatCannotBeMadeIsReportedAndStartsNothing) {
    ASSERT_TRUE(requireSessionBus());
    ASSERT_FALSE(nameOwned());
    const struct {
        const char* busAddress;  // null: the rig's bus
        const char* option;
        const char* said;
    } cases[] = {
        {"unix:path=/nonexistent/quillsong-bus", "--toggle-recorder",
         "quillsong: the running instance did not answer: no D-Bus session bus"},
        {nullptr, "--recorder-release", "quillsong: the running instance did not answer: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (c.busAddress) env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromLatin1(c.busAddress));
        QProcess command;
        command.setProcessEnvironment(env);
        command.start(QStringLiteral(QUILLSONG_APP_BINARY), {QString::fromLatin1(c.option)});
        ASSERT_TRUE(command.waitForFinished(60000));
        EXPECT_EQ(command.exitCode(), 1);
        EXPECT_TRUE(command.readAllStandardError().startsWith(c.said));
        EXPECT_TRUE(command.readAllStandardOutput().isEmpty());
    }
    EXPECT_FALSE(nameOwned());
}
