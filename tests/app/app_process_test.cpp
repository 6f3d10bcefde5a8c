// Starts the real quillsong binary and checks its command line and clean shutdown.
#include "audio/wav_file.h"
#include "model/store/data_store.h"
#include "platform/defaults/user_defaults.h"
#include "platform/paths/app_paths.h"
#include "support/pulse_rig.h"
#include "support/rigs.h"
#include "support/test_models.h"
#include "support/waits.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return catchesSigterm(app->processId()); }, quillsong::test::kEventWaitMs));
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
    test::holdRigLock(QStringLiteral("quillsong-dbus-name"));
    test::holdRigLock(QStringLiteral("speakers"));
    const QString speakers = test::speakersSinkName();
    // Whatever happens here, later tests get the speakers unmuted and default.
    struct Unmute {
        QString sink;
        ~Unmute() { test::pactl({QStringLiteral("set-sink-mute"), sink, QStringLiteral("0")}); }
    } unmute{speakers};
    test::pactl({QStringLiteral("set-default-sink"), speakers});
    test::pactl({QStringLiteral("set-sink-mute"), speakers, QStringLiteral("0")});
    ASSERT_TRUE(test::installTestWhisperModels());
    UserDefaults::standard().set(QStringLiteral("CurrentTranscriptionModel"), QStringLiteral("ggml-test-tiny"));
    UserDefaults::standard().set(QStringLiteral("isSoundFeedbackEnabled"), false);
    UserDefaults::standard().set(QStringLiteral("isSystemMuteEnabled"), true);
    UserDefaults::standard().set(QStringLiteral("hasCompletedOnboarding"), true);
    ASSERT_TRUE(UserDefaults::standard().synchronize());  // the app reads the file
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
    ASSERT_TRUE(QTest::qWaitFor(recorded, quillsong::test::kEventWaitMs));
    const QString name = recordings.entryList({QStringLiteral("*.wav")}, QDir::Files).first();
    ASSERT_TRUE(QTest::qWaitFor([&] { return test::sinkMuted(speakers); }, quillsong::test::kEventWaitMs))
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
