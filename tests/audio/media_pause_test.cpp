// Pausing and resuming media players (MPRIS) around a recording, with fake players
// on the rig's private session bus.
#include "audio/media_controller.h"
#include "audio/playback_controller.h"
#include "audio/recorder.h"
#include "support/pulse_rig.h"
#include "support/async.h"
#include "support/waits.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QTemporaryDir>

#include <memory>

using namespace quillsong;
using namespace quillsong::audio;
using namespace quillsong::test;

namespace {

// A media player on its own bus connection, so that it can quit like a process.
class FakePlayer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
public:
    FakePlayer(const QString& name, QString status)
        : m_service(QStringLiteral("org.mpris.MediaPlayer2.") + name),
          m_connectionName(QStringLiteral("fake-player-%1-%2").arg(name).arg(++s_instances)),
          m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName)),
          m_status(std::move(status)) {
        m_registered = m_bus.isConnected() &&
                       m_bus.registerObject(QStringLiteral("/org/mpris/MediaPlayer2"), this,
                                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties) &&
                       m_bus.registerService(m_service);
    }
    ~FakePlayer() override { quit(); }
    bool isRegistered() const { return m_registered; }
    void quit() {
        if (m_connectionName.isEmpty()) return;
        // The connection closes only when no QDBusConnection refers to it any more.
        m_bus = QDBusConnection(QStringLiteral("closed"));
        QDBusConnection::disconnectFromBus(m_connectionName);
        m_connectionName.clear();
    }
    QString playbackStatus() const { return m_status; }
    void setStatus(const QString& status) { m_status = status; }  // the user's own action
    int pauses = 0;
    int plays = 0;

public Q_SLOTS:
    void Pause() {
        ++pauses;
        m_status = QStringLiteral("Paused");
    }
    void Play() {
        ++plays;
        m_status = QStringLiteral("Playing");
    }

private:
    static inline int s_instances = 0;
    QString m_service;
    QString m_connectionName;
    QDBusConnection m_bus;
    QString m_status;
    bool m_registered = false;
};

class MediaPause : public ::testing::Test {
protected:
    void SetUp() override {
        // The session bus is shared by the tests that run side by side.
        holdRigLock(QStringLiteral("media-players"));
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "no session bus: run under tests/support/with-rigs";
        testAudio().playback().setPauseMediaEnabled(true);
        testAudio().media().setAudioResumptionDelay(0.0);
    }
    std::unique_ptr<FakePlayer> player(const QString& name, const QString& status) {
        auto p = std::make_unique<FakePlayer>(name, status);
        EXPECT_TRUE(p->isRegistered()) << "cannot register " << name.toStdString() << " on the session bus";
        return p;
    }
    PlaybackController& playback = testAudio().playback();
};

}  // namespace

TEST_F(MediaPause, RecordingPausesWhatPlaysAndResumesIt) {
    ASSERT_TRUE(requireRig(Rig::Pulse));
    auto music = player(QStringLiteral("music"), QStringLiteral("Playing"));
    auto video = player(QStringLiteral("video"), QStringLiteral("Paused"));
    auto radio = player(QStringLiteral("radio"), QStringLiteral("Stopped"));
    const auto sine = sineMicrophone();
    ASSERT_TRUE(sine);
    useMicrophone(sine->id);
    QTemporaryDir dir;
    Recorder recorder{testAudio(), UserDefaults::standard()};
    ASSERT_FALSE(await(recorder.startRecording(dir.filePath(QStringLiteral("a.wav")))));
    ASSERT_TRUE(waitUntil([&] { return music->pauses == 1; }, kEventWaitMs));
    EXPECT_EQ(music->playbackStatus(), QStringLiteral("Paused"));
    recorder.stopRecording();
    ASSERT_TRUE(waitUntil([&] { return music->plays == 1; }, kEventWaitMs));
    spin(200);
    // Only the player that was playing was touched, each once.
    EXPECT_EQ(music->pauses, 1);
    EXPECT_EQ(video->pauses + video->plays + radio->pauses + radio->plays, 0);
}

TEST_F(MediaPause, NothingPlayingMeansNothingResumed) {
    auto video = player(QStringLiteral("video"), QStringLiteral("Paused"));
    await(playback.pauseMedia());
    EXPECT_TRUE(playback.pausedPlayers().isEmpty());
    await(playback.resumeMedia());
    EXPECT_EQ(video->pauses + video->plays, 0);
}

// After the pause the user (or the player itself) acts before the resume: only a
// player that is still the same instance and still paused is played again.
TEST_F(MediaPause, ResumesOnlyWhatIsStillPaused) {
    struct Case {
        const char* what;
        std::function<void(std::unique_ptr<FakePlayer>&)> meanwhile;
        int expectedPlays;
    };
    const std::vector<Case> cases = {
        {"left alone", [](auto&) {}, 1},
        {"resumed by hand", [](auto& p) { p->setStatus(QStringLiteral("Playing")); }, 0},
        {"stopped by hand", [](auto& p) { p->setStatus(QStringLiteral("Stopped")); }, 0},
        {"quit", [](auto& p) { p->quit(); }, 0},
        {"quit and started again, paused",
         [](auto& p) {
             p.reset();
             p = std::make_unique<FakePlayer>(QStringLiteral("music"), QStringLiteral("Paused"));
         },
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto music = player(QStringLiteral("music"), QStringLiteral("Playing"));
        await(playback.pauseMedia());
        ASSERT_EQ(music->pauses, 1);
        c.meanwhile(music);
        await(playback.resumeMedia());
        spin(100);
        EXPECT_EQ(music->plays, c.expectedPlays);
    }
}

TEST_F(MediaPause, NewRecordingDuringTheResumeDelayCancelsTheResume) {
    auto music = player(QStringLiteral("music"), QStringLiteral("Playing"));
    testAudio().media().setAudioResumptionDelay(0.5);
    await(playback.pauseMedia());
    ASSERT_EQ(music->pauses, 1);
    auto pending = playback.resumeMedia();
    spin(150);
    await(playback.pauseMedia());  // the next recording: the player is paused, not playing
    ASSERT_TRUE(waitUntil([&] { return pending.isReady(); }, kEventWaitMs));
    spin(600);
    EXPECT_EQ(music->plays, 0) << "the cancelled resume played the player";
    await(playback.resumeMedia());
    spin(100);
    EXPECT_EQ(music->plays, 0) << "the second recording had paused nothing";
    EXPECT_EQ(music->pauses, 1);
}

#include "media_pause_test.moc"
