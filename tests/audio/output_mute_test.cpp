// Muting the sound output around a recording, against the rig's sound server.
#include "audio/media_controller.h"
#include "audio/recorder.h"
#include "support/pulse_rig.h"
#include "support/async.h"
#include "support/waits.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace quillsong;
using namespace quillsong::audio;
using namespace quillsong::test;

namespace {

// Takes the rig's speakers for this test and leaves them unmuted and default.
class OutputMute : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(requireRig(Rig::Pulse));
        holdRigLock(QStringLiteral("speakers"));
        speakers = speakersSinkName();
        pactl({QStringLiteral("set-default-sink"), speakers});
        pactl({QStringLiteral("set-sink-mute"), speakers, QStringLiteral("0")});
        auto& media = testAudio().media();
        media.setSystemMuteEnabled(true);
        media.setAudioResumptionDelay(0.0);
    }
    void TearDown() override {
        pactl({QStringLiteral("set-default-sink"), speakers});
        pactl({QStringLiteral("set-sink-mute"), speakers, QStringLiteral("0")});
    }
    static void record(MediaController& media) { await(media.muteSystemAudio()); }
    static void stop(MediaController& media) { await(media.restoreSystemAudio()); }
    QString speakers;
};

}  // namespace

TEST_F(OutputMute, RecorderMutesTheSpeakersWhileRecording) {
    const auto sine = sineMicrophone();
    ASSERT_TRUE(sine);
    useMicrophone(sine->id, true);
    QTemporaryDir dir;
    Recorder recorder{testAudio(), UserDefaults::standard()};
    ASSERT_FALSE(await(recorder.startRecording(dir.filePath(QStringLiteral("a.wav")))));
    EXPECT_TRUE(waitUntil([&] { return sinkMuted(speakers); }, kEventWaitMs));
    recorder.stopRecording();
    EXPECT_TRUE(waitUntil([&] { return !sinkMuted(speakers); }, kEventWaitMs));
}

TEST_F(OutputMute, SpeakersMutedByTheUserStayMuted) {
    auto& media = testAudio().media();
    for (const double delay : {0.0, 0.3}) {
        media.setAudioResumptionDelay(delay);
        pactl({QStringLiteral("set-sink-mute"), speakers, QStringLiteral("1")});
        EXPECT_TRUE(await(media.muteSystemAudio()));
        stop(media);
        EXPECT_TRUE(sinkMuted(speakers)) << "delay " << delay;
        EXPECT_FALSE(media.mutedSink());
    }
}

TEST_F(OutputMute, UnmutesTheSinkItMutedAfterTheDefaultChanged) {
    LoadedModule headphones({QStringLiteral("module-null-sink"), QStringLiteral("sink_name=mute_test_headphones")});
    ASSERT_TRUE(headphones.isLoaded());
    auto& media = testAudio().media();
    EXPECT_TRUE(await(media.muteSystemAudio()));
    EXPECT_TRUE(sinkMuted(speakers));
    EXPECT_EQ(media.mutedSink(), speakers);
    // The user plugs in headphones mid-recording: they become the default output.
    pactl({QStringLiteral("set-default-sink"), QStringLiteral("mute_test_headphones")});
    stop(media);
    EXPECT_FALSE(sinkMuted(speakers)) << "the muted speakers were left muted";
    EXPECT_FALSE(sinkMuted(QStringLiteral("mute_test_headphones"))) << "a sink we never muted was touched";
    EXPECT_FALSE(media.mutedSink());
}

TEST_F(OutputMute, NewRecordingDuringTheDelayKeepsTheOutputMuted) {
    auto& media = testAudio().media();
    media.setAudioResumptionDelay(0.6);
    record(media);
    auto pending = media.restoreSystemAudio();  // the first stop waits out its delay
    spin(200);
    record(media);  // second recording starts inside that delay
    EXPECT_TRUE(waitUntil([&] { return pending.isReady(); }, kEventWaitMs));
    spin(600);
    EXPECT_TRUE(sinkMuted(speakers)) << "the first stop's unmute cut into the second recording";
    QElapsedTimer sinceStop;
    sinceStop.start();
    stop(media);
    EXPECT_GE(sinceStop.elapsed(), 550);
    EXPECT_FALSE(sinkMuted(speakers));
}

TEST_F(OutputMute, AStopWhileTheMuteIsNotedLeavesTheOutputOnAndNoNote) {
    auto& media = testAudio().media();
    auto muting = media.muteSystemAudio();  // the note goes to disk on a worker first
    stop(media);                            // the recording ends before that
    EXPECT_TRUE(waitUntil([&] { return muting.isReady(); }, kEventWaitMs));
    EXPECT_FALSE(sinkMuted(speakers)) << "a recording that had ended muted the output";
    EXPECT_FALSE(media.mutedSink());
    EXPECT_FALSE(QFile::exists(MediaController::mutedOutputStateFile()));
}

TEST_F(OutputMute, SwitchedOffLeavesTheOutputAlone) {
    auto& media = testAudio().media();
    media.setSystemMuteEnabled(false);
    EXPECT_FALSE(await(media.muteSystemAudio()));
    EXPECT_FALSE(sinkMuted(speakers));
    pactl({QStringLiteral("set-sink-mute"), speakers, QStringLiteral("1")});
    stop(media);
    EXPECT_TRUE(sinkMuted(speakers));
}

// A run killed while it had muted the output: the next start gives that output its
// sound back, and only then; a mute of the user's own is left alone.
TEST_F(OutputMute, NextStartUnmutesWhatAKilledRunLeftMuted) {
    auto& media = testAudio().media();
    const QString noted = MediaController::mutedOutputStateFile();
    record(media);
    ASSERT_TRUE(sinkMuted(speakers));
    EXPECT_TRUE(QFile::exists(noted)) << "muted before the sink was noted";
    // Killed here: its unmute never comes. The next run's controller:
    MediaController next(UserDefaults::standard());
    EXPECT_EQ(next.restoreOutputLeftMuted(), speakers);
    EXPECT_FALSE(sinkMuted(speakers));
    EXPECT_FALSE(QFile::exists(noted));

    pactl({QStringLiteral("set-sink-mute"), speakers, QStringLiteral("1")});
    EXPECT_FALSE(next.restoreOutputLeftMuted());
    EXPECT_TRUE(sinkMuted(speakers)) << "a mute of the user's was undone";
    pactl({QStringLiteral("set-sink-mute"), speakers, QStringLiteral("0")});

    // A recording that ends normally leaves nothing noted.
    record(media);
    EXPECT_TRUE(sinkMuted(speakers));
    stop(media);
    EXPECT_FALSE(sinkMuted(speakers));
    EXPECT_FALSE(QFile::exists(noted));
}
