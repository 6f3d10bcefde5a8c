// Starts the real quillsong binary and checks its command line and clean shutdown.
#include "audio/wav_file.h"
#include "model/store/data_store.h"
#include "platform/defaults/user_defaults.h"
#include "platform/paths/app_paths.h"
#include "support/private_bus.h"
#include "support/private_desktop.h"
#include "support/pulse_rig.h"
#include "support/rigs.h"
#include "support/test_models.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <csignal>

namespace {

// `display`: the X server to show the windows on; none for no display at all.
QProcess* startApp(const QStringList& args, const QString& display = {},
                   const QProcessEnvironment& extra = QProcessEnvironment()) {
    auto* process = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"),
               display.isEmpty() ? QStringLiteral("offscreen") : QStringLiteral("xcb"));
    if (!display.isEmpty()) {
        env.insert(QStringLiteral("DISPLAY"), display);
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    }
    env.insert(extra);
    process->setProcessEnvironment(env);
    process->start(QStringLiteral(QUILLSONG_APP_BINARY), args);
    return process;
}

// Waits until the application has logged `text` (its log goes to standard error).
::testing::AssertionResult waitForLog(QProcess& app, QByteArray& seen, const QByteArray& text) {
    app.setReadChannel(QProcess::StandardError);
    const QDeadlineTimer deadline(60000);
    while (!seen.contains(text)) {
        if (app.state() != QProcess::Running || deadline.hasExpired())
            return ::testing::AssertionFailure() << "never logged " << text.toStdString() << ":\n"
                                                 << seen.toStdString();
        app.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        seen += app.readAllStandardError();
    }
    return ::testing::AssertionSuccess();
}

// Whether the process catches SIGTERM (from /proc: its handler is installed).
bool catchesSigterm(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:")) return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
    return false;
}

// A quit request (SIGTERM) ends the application with code 0, at whatever stage.
void expectCleanExit(QProcess& app, QByteArray& seen) {
    ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(30000));
    seen += app.readAllStandardError();
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << seen.toStdString();
    EXPECT_EQ(app.exitCode(), 0) << seen.toStdString();
}

// A home whose dictations mute the rigs' speakers (the default sink, unmuted now and
// whatever happens after), with the test whisper model selected and onboarding done.
struct MutingRecorderHome {
    QString speakers = quillsong::test::speakersSinkName();
    MutingRecorderHome() {
        // The application takes its name on the session bus: one such process at a time.
        quillsong::test::holdRigLock(QStringLiteral("quillsong-dbus-name"));
        quillsong::test::holdRigLock(QStringLiteral("speakers"));
        quillsong::test::pactl({QStringLiteral("set-default-sink"), speakers});
        quillsong::test::pactl({QStringLiteral("set-sink-mute"), speakers, QStringLiteral("0")});
        quillsong::UserDefaults& defaults = quillsong::UserDefaults::standard();
        defaults.set(QStringLiteral("CurrentTranscriptionModel"), QStringLiteral("ggml-test-tiny"));
        defaults.set(QStringLiteral("isSoundFeedbackEnabled"), false);
        defaults.set(QStringLiteral("isSystemMuteEnabled"), true);
        defaults.set(QStringLiteral("hasCompletedOnboarding"), true);
    }
    ~MutingRecorderHome() { quillsong::test::pactl({QStringLiteral("set-sink-mute"), speakers, QStringLiteral("0")}); }
    // The model installed and the settings on disk, which the app reads.
    bool ready() {
        return quillsong::test::installTestWhisperModels() && quillsong::UserDefaults::standard().synchronize();
    }
};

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
    QByteArray seen;
    ASSERT_TRUE(waitForLog(*app, seen, "Quillsong ready"));
    expectCleanExit(*app, seen);
}

// As soon as main runs: the handler is the first thing installed, before the
// application has set anything up.
TEST(AppProcess, QuitRequestAtOnceEndsCleanly) {
    quillsong::test::holdRigLock(QStringLiteral("quillsong-dbus-name"));
    std::unique_ptr<QProcess> app(startApp({}));
    ASSERT_TRUE(app->waitForStarted(30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return catchesSigterm(app->processId()); }, 30000));
    QByteArray seen;
    expectCleanExit(*app, seen);
}

// The launch warm-up runs the model: a quit then aborts the run and ends the engine's
// thread before the process ends.
TEST(AppProcess, QuitWhileTheModelRunsEndsCleanly) {
    quillsong::test::holdRigLock(QStringLiteral("quillsong-dbus-name"));
    ASSERT_TRUE(quillsong::test::installTestWhisperModels());
    quillsong::UserDefaults::standard().set(QStringLiteral("CurrentTranscriptionModel"),
                                            QStringLiteral("ggml-test-tiny"));
    ASSERT_TRUE(quillsong::UserDefaults::standard().synchronize());  // the app reads the file
    std::unique_ptr<QProcess> app(startApp({}));
    ASSERT_TRUE(app->waitForStarted(30000));
    QByteArray seen;
    ASSERT_TRUE(waitForLog(*app, seen, "Running whisper over"));
    expectCleanExit(*app, seen);
}

// Killed while recording: the first restart files the recording, with a header that
// counts every sample that reached the disk, and gives back the sound of the speakers
// the recording had muted.
TEST(AppProcess, RecordingKilledMidwayIsAnEntryAtTheFirstRestart) {
    using namespace quillsong;
    ASSERT_TRUE(test::requireRig(test::Rig::Pulse));
    MutingRecorderHome home;
    ASSERT_TRUE(home.ready());
    const QString& speakers = home.speakers;
    const QDir recordings(AppPaths::recordingsDir());

    std::unique_ptr<QProcess> app(startApp({}));
    ASSERT_TRUE(app->waitForStarted(30000));
    QByteArray seen;
    ASSERT_TRUE(waitForLog(*app, seen, "Quillsong ready"));
    QProcess::execute(QStringLiteral(QUILLSONG_APP_BINARY), {QStringLiteral("--toggle-recorder")});
    ASSERT_TRUE(waitForLog(*app, seen, "recording started successfully"));
    // Some samples are on disk, whatever the header says yet.
    auto recorded = [&] {
        const QFileInfoList files = recordings.entryInfoList({QStringLiteral("*.wav")}, QDir::Files);
        return files.size() == 1 && files.first().size() > 44 + 16000;
    };
    ASSERT_TRUE(QTest::qWaitFor(recorded, 30000));
    const QString name = recordings.entryList({QStringLiteral("*.wav")}, QDir::Files).first();
    ASSERT_TRUE(QTest::qWaitFor([&] { return test::sinkMuted(speakers); }, 30000))
        << "the recording did not mute the speakers";
    ::kill(static_cast<pid_t>(app->processId()), SIGKILL);
    ASSERT_TRUE(app->waitForFinished(30000));
    EXPECT_TRUE(test::sinkMuted(speakers));

    app.reset(startApp({}));
    ASSERT_TRUE(app->waitForStarted(30000));
    seen.clear();
    ASSERT_TRUE(waitForLog(*app, seen, "Recovered 0 interrupted transcription(s) and 1 recording(s)"));
    EXPECT_TRUE(seen.contains("Unmuted the output an earlier run left muted")) << seen.toStdString();
    EXPECT_FALSE(test::sinkMuted(speakers)) << "the killed run's mute outlived the restart";
    ::kill(static_cast<pid_t>(app->processId()), SIGTERM);
    ASSERT_TRUE(app->waitForFinished(30000));

    const std::unique_ptr<DataStore> store = DataStore::open(AppPaths::storeFile());
    ASSERT_TRUE(store);
    const QList<Transcription> entries = store->transcriptions();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.first().audioFileName, name);
    EXPECT_EQ(entries.first().transcriptionStatus, TranscriptionStatus::failed);
    const std::optional<audio::WavInfo> wav = audio::readWavInfo(recordings.filePath(name));
    ASSERT_TRUE(wav);
    EXPECT_EQ(std::int64_t(wav->dataSize), wav->fileSize - audio::kWavHeaderSize) << "playable to its end";
    EXPECT_GT(entries.first().audioDuration, 0.4);
}

namespace {

// Ctrl+Q typed into the main window, as the user would with the window focused.
::testing::AssertionResult typeCtrlQIntoMainWindow(const QString& display) {
    unsigned long window = 0;
    const bool mapped = QTest::qWaitFor(
        [&] {
            for (const quillsong::test::TopLevelWindow& w : quillsong::test::viewableWindowsBottomFirst(display))
                if (w.title == QStringLiteral("Quillsong")) window = w.id;
            return window != 0;
        },
        60000);
    if (!mapped) return ::testing::AssertionFailure() << "the main window was never mapped";
    if (!quillsong::test::typeControlChord(display, window, 'q'))
        return ::testing::AssertionFailure() << "the keys could not be typed";
    return ::testing::AssertionSuccess();
}

void emitPrepareForShutdown(const QString& busAddress) {
    QDBusConnection logind = QDBusConnection::connectToBus(busAddress, QStringLiteral("logind ") + busAddress);
    ASSERT_TRUE(logind.registerService(QStringLiteral("org.freedesktop.login1")));
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                     QStringLiteral("org.freedesktop.login1.Manager"),
                                                     QStringLiteral("PrepareForShutdown"));
    signal << true;
    ASSERT_TRUE(logind.send(signal));
}

enum class QuitPath { signal, ctrlQ, machineShutdown };
struct QuitCase {
    const char* name;
    QuitPath path;
    int signalNumber = 0;
};

}  // namespace

// Every way the application ends while it records gives the muted speakers their sound
// back, and leaves no note for the next start to repair.
TEST(AppProcess, EveryQuitWhileRecordingGivesTheSoundBack) {
    using namespace quillsong;
    ASSERT_TRUE(test::requireRig(test::Rig::Pulse));
    MutingRecorderHome home;
    ASSERT_TRUE(home.ready());
    const QString& speakers = home.speakers;

    const QuitCase cases[] = {
        {"quit request (SIGTERM)", QuitPath::signal, SIGTERM},
        {"interrupt (SIGINT)", QuitPath::signal, SIGINT},
        {"terminal gone (SIGHUP)", QuitPath::signal, SIGHUP},
        {"Ctrl+Q in the main window", QuitPath::ctrlQ},
        {"the machine shuts down (logind)", QuitPath::machineShutdown},
    };
    for (const QuitCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::pactl({QStringLiteral("set-sink-mute"), speakers, QStringLiteral("0")});
        std::optional<test::XServer> xserver;
        if (c.path == QuitPath::ctrlQ) {
            QString error;
            xserver = test::startXServer(64 + int(::getpid() % 512), &error);
            ASSERT_TRUE(xserver) << error.toStdString();
        }
        const QString display = xserver ? QStringLiteral(":%1").arg(xserver->number) : QString();
        test::PrivateBus systemBus;
        ASSERT_FALSE(systemBus.address.isEmpty());
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), systemBus.address);
        // A quit in the middle of a dictation leaves coroutine frames suspended (the
        // recording, the update check): the leak check at exit would turn their few
        // kilobytes into the exit code, which here says whether the quit was clean.
        const QString asan = qEnvironmentVariable("ASAN_OPTIONS");
        extra.insert(QStringLiteral("ASAN_OPTIONS"),
                     (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) + QStringLiteral("detect_leaks=0"));

        std::unique_ptr<QProcess> app(startApp({}, display, extra));
        ASSERT_TRUE(app->waitForStarted(30000));
        QByteArray seen;
        ASSERT_TRUE(waitForLog(*app, seen, "Quillsong ready"));
        QProcess::execute(QStringLiteral(QUILLSONG_APP_BINARY), {QStringLiteral("--toggle-recorder")});
        ASSERT_TRUE(waitForLog(*app, seen, "recording started successfully"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return test::sinkMuted(speakers); }, 30000))
            << "the recording did not mute the speakers";

        switch (c.path) {
        case QuitPath::signal: ::kill(static_cast<pid_t>(app->processId()), c.signalNumber); break;
        case QuitPath::ctrlQ: ASSERT_TRUE(typeCtrlQIntoMainWindow(display)); break;
        case QuitPath::machineShutdown:
            // The sound comes back at once, while the application still runs.
            emitPrepareForShutdown(systemBus.address);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !test::sinkMuted(speakers); }, 30000)) << seen.toStdString();
            ::kill(static_cast<pid_t>(app->processId()), SIGTERM);
            break;
        }
        ASSERT_TRUE(app->waitForFinished(60000));
        seen += app->readAllStandardError();
        EXPECT_EQ(app->exitStatus(), QProcess::NormalExit) << seen.toStdString();
        EXPECT_EQ(app->exitCode(), 0) << seen.toStdString();
        EXPECT_FALSE(test::sinkMuted(speakers)) << seen.toStdString();
        EXPECT_FALSE(QFile::exists(audio::MediaController::mutedOutputStateFile()))
            << "a note for the next start was left behind";
        if (xserver) test::stopXServer(*xserver);
    }
}

// A bare X session (no window manager, as in a kiosk): the start-up alert about the
// damaged history, shown before the main window, stays above it.
TEST(AppProcess, StartupAlertIsAboveTheMainWindowWithoutAWindowManager) {
    using namespace quillsong;
    test::holdRigLock(QStringLiteral("quillsong-dbus-name"));
    UserDefaults::standard().set(QStringLiteral("hasCompletedOnboarding"), true);
    ASSERT_TRUE(UserDefaults::standard().synchronize());
    QDir().mkpath(QFileInfo(AppPaths::storeFile()).absolutePath());
    {
        QFile store(AppPaths::storeFile());
        ASSERT_TRUE(store.open(QIODevice::WriteOnly));
        store.write(QByteArray(4096, 'x'));
    }
    QString error;
    const std::optional<test::XServer> xserver = test::startXServer(64 + int(::getpid() % 512), &error);
    ASSERT_TRUE(xserver) << error.toStdString();
    struct Stop {
        test::XServer server;
        ~Stop() { test::stopXServer(server); }
    } stop{*xserver};
    const QString name = QStringLiteral(":%1").arg(xserver->number);
    std::unique_ptr<QProcess> app(startApp({}, name));
    ASSERT_TRUE(app->waitForStarted(30000));
    QByteArray seen;
    ASSERT_TRUE(waitForLog(*app, seen, "Quillsong ready"));
    QStringList titles;
    const auto alertAboveMain = [&] {
        titles.clear();
        for (const test::TopLevelWindow& w : test::viewableWindowsBottomFirst(name)) titles.append(w.title);
        const qsizetype main = titles.indexOf(QStringLiteral("Quillsong"));
        const qsizetype alert = titles.indexOf(QStringLiteral("History Store Damaged"));
        return main >= 0 && alert > main;
    };
    const bool above = QTest::qWaitFor(alertAboveMain, 60000);
    // Both on screen and the alert the one on top, read once more on a new connection.
    EXPECT_TRUE(above && alertAboveMain()) << "stacking, bottom first: " << titles.join(u'|').toStdString();
    ::kill(static_cast<pid_t>(app->processId()), SIGTERM);
    ASSERT_TRUE(app->waitForFinished(30000));
    const QStringList kept = QDir(QFileInfo(AppPaths::storeFile()).absolutePath())
                                 .entryList({QStringLiteral("default.store.damaged-*")}, QDir::Files);
    for (const QString& file : kept) QFile::remove(QFileInfo(AppPaths::storeFile()).absoluteDir().filePath(file));
}
