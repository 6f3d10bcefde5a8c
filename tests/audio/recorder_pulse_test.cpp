// The recorder against the real sound server of the PulseAudio rig.
#include "audio/audio_device_manager.h"
#include "audio/media_controller.h"
#include "audio/recorder.h"
#include "audio/wav_file.h"
#include "platform/notifications/notification_center.h"
#include "platform/defaults/user_defaults.h"
#include "platform/pulse/pulse_context.h"
#include "support/pulse_rig.h"
#include "support/async.h"
#include "support/waits.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cmath>
#include <csignal>
#include <mutex>
#include <sys/resource.h>

using namespace quillsong;
using namespace quillsong::audio;
using namespace quillsong::test;

namespace {

// Puts the device manager in custom mode on the given microphone.
struct ChunkSink {
    std::mutex mutex;
    QByteArray bytes;
    std::function<void(const QByteArray&)> handler() {
        return [this](const QByteArray& b) {
            std::lock_guard lock(mutex);
            bytes += b;
        };
    }
    qsizetype size() {
        std::lock_guard lock(mutex);
        return bytes.size();
    }
};

// A recorder whose chunks and loudest meter reading are kept.
struct Take {
    Recorder recorder{testAudio(), UserDefaults::standard()};
    ChunkSink chunks;
    double loudest = 0.0;
    Take() {
        recorder.setOnAudioChunk(chunks.handler());
        QObject::connect(&recorder, &Recorder::audioMeterChanged,
                         [this](AudioMeter m) { loudest = std::max(loudest, m.averagePower); });
    }
};

QByteArray samplesOf(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().mid(kWavHeaderSize);
}

int zeroCrossings(const QByteArray& pcm) {
    const auto* s = reinterpret_cast<const qint16*>(pcm.constData());
    int crossings = 0;
    for (qsizetype i = 1; i < pcm.size() / 2; ++i)
        if ((s[i - 1] < 0) != (s[i] < 0)) ++crossings;
    return crossings;
}

}  // namespace

TEST(RecorderPulse, RecordsSineMicrophoneTo16kMonoWav) {
    REQUIRE_PULSE_RIG();
    const auto sine = sineMicrophone();
    ASSERT_TRUE(sine) << "the rig has no sine microphone";
    useMicrophone(sine->id);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("take.wav"));
    Take take;
    auto& [recorder, chunks, loudest] = take;

    ASSERT_FALSE(await(recorder.startRecording(path)));
    EXPECT_TRUE(testAudio().devices().isRecordingActive());
    ASSERT_TRUE(waitUntil([&] { return chunks.size() > 32000; }, kEventWaitMs));
    spin(300);
    recorder.stopRecording().waitForFinished();

    const auto info = readWavInfo(path);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->sampleRate, 16000u);
    EXPECT_EQ(info->channels, 1);
    EXPECT_EQ(info->bitsPerSample, 16);
    EXPECT_EQ(info->formatTag, 1);
    EXPECT_EQ(std::int64_t(info->dataSize), info->fileSize - kWavHeaderSize);
    EXPECT_EQ(info->riffSize, info->dataSize + 36);
    // The live chunks are the file's bytes, in order.
    EXPECT_EQ(chunks.bytes, samplesOf(path));
    // The rig's sine is 440 Hz: two zero crossings per period survive the conversion.
    EXPECT_NEAR(zeroCrossings(chunks.bytes) / (info->dataSize / 32000.0), 880.0, 25.0);
    EXPECT_GT(loudest, 0.1);
    EXPECT_EQ(recorder.audioMeter(), (AudioMeter{0.0, 0.0}));
    EXPECT_FALSE(testAudio().devices().isRecordingActive());
    recorder.stopRecording().waitForFinished();  // a second stop is harmless
    spin(50);
}

// The largest break in a sampled sine, relative to its amplitude: for a pure tone of
// angular step w every sample obeys s[n+1] + s[n-1] = 2 cos(w) s[n], and a repeated,
// reordered or missing block inside the take breaks that where it happened. The first
// and last samples (the resampler filling its history, and its flush at the stop) are
// left out.
namespace {
double largestSineBreak(const QByteArray& pcm, double hertz) {
    const auto* s = reinterpret_cast<const qint16*>(pcm.constData());
    const qsizetype n = pcm.size() / 2;
    constexpr qsizetype kEdge = 64;
    double amplitude = 0;
    for (qsizetype i = kEdge; i < n - kEdge; ++i) amplitude = std::max(amplitude, std::abs(double(s[i])));
    if (amplitude < 1000) return 1.0;  // not the sine at all
    const double twoCos = 2.0 * std::cos(2.0 * M_PI * hertz / 16000.0);
    double largest = 0;
    for (qsizetype i = kEdge; i < n - kEdge; ++i)
        largest = std::max(largest, std::abs(double(s[i + 1]) + double(s[i - 1]) - twoCos * double(s[i])));
    return largest / amplitude;
}
}  // namespace

// The stream is asked for before the converter is ready, so the first blocks may come
// while it is still being built: they are held and written first. Every take of the
// sine microphone is the unbroken sine from its first block to its last, and the
// live chunks are the file's bytes.
TEST(RecorderPulse, EveryTakeHoldsTheMicrophonesAudioWithoutAGap) {
    REQUIRE_PULSE_RIG();
    const auto sine = sineMicrophone();
    ASSERT_TRUE(sine);
    useMicrophone(sine->id);
    QTemporaryDir dir;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        const QString path = dir.filePath(QStringLiteral("take%1.wav").arg(round));
        Take take;
        ASSERT_FALSE(await(take.recorder.startRecording(path)));
        ASSERT_TRUE(waitUntil([&] { return take.chunks.size() > 16000; }, kEventWaitMs));
        take.recorder.stopRecording().waitForFinished();
        const QByteArray written = samplesOf(path);
        EXPECT_EQ(take.chunks.bytes, written);
        EXPECT_LT(largestSineBreak(written, 440.0), 0.005);
    }
}

// A stop hands the finishing of its file to the capture's own thread; the next
// dictation may start before that is done. Each file ends up complete, holding
// exactly its own recording's chunks.
TEST(RecorderPulse, ANewRecordingWhileTheLastStopFinishesKeepsBothFilesWhole) {
    REQUIRE_PULSE_RIG();
    const auto sine = sineMicrophone();
    ASSERT_TRUE(sine);
    useMicrophone(sine->id);
    QTemporaryDir dir;
    Recorder recorder{testAudio(), UserDefaults::standard()};
    ChunkSink sinks[2];
    QString paths[2];
    QFuture<void> finishing[2];
    for (int i = 0; i < 2; ++i) {
        paths[i] = dir.filePath(QStringLiteral("back%1.wav").arg(i));
        recorder.setOnAudioChunk(sinks[i].handler());
        ASSERT_FALSE(await(recorder.startRecording(paths[i])));
        ASSERT_TRUE(waitUntil([&] { return sinks[i].size() > 16000; }, kEventWaitMs));
        finishing[i] = recorder.stopRecording();
    }
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        finishing[i].waitForFinished();
        const auto info = readWavInfo(paths[i]);
        ASSERT_TRUE(info);
        EXPECT_EQ(std::int64_t(info->dataSize), info->fileSize - kWavHeaderSize);
        EXPECT_EQ(sinks[i].bytes, samplesOf(paths[i]));
        EXPECT_LT(largestSineBreak(sinks[i].bytes, 440.0), 0.005);
    }
    EXPECT_FALSE(recorder.isRecording());
}

// The sine source renders far ahead of time and the pipe microphone starts with a
// burst of buffered audio; the speakers' monitor, remapped into a microphone, follows
// the clock once something plays, so the file must be as long as the time between its
// first delivered audio and the stop, including what was still inside the server when
// the stop came, and hold nothing captured after the stop had returned. (On a loaded
// machine the stop itself can take a while: the file may end anywhere in it.)
TEST(RecorderPulse, RecordingIsAsLongAsWallTime) {
    REQUIRE_PULSE_RIG();
    LoadedModule clocked(
        {QStringLiteral("module-remap-source"), QStringLiteral("master=%1.monitor").arg(speakersSinkName()),
         QStringLiteral("source_name=clocked_mic"), QStringLiteral("channels=2"), QStringLiteral("rate=44100")});
    ASSERT_TRUE(clocked.isLoaded());
    // Something playing at low latency keeps the speakers (and their monitor) on the clock.
    QProcess player;
    player.setStandardInputFile(QStringLiteral("/dev/zero"));
    player.start(QStringLiteral("pacat"),
                 {QStringLiteral("--playback"), QStringLiteral("--raw"),
                  QStringLiteral("--device=") + speakersSinkName(), QStringLiteral("--latency-msec=10")});
    ASSERT_TRUE(player.waitForStarted());
    spin(300);
    useMicrophone(pulse::PulseDevices::idForName(QStringLiteral("clocked_mic")));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("clocked.wav"));
    Recorder recorder{testAudio(), UserDefaults::standard()};
    ChunkSink chunks;
    QElapsedTimer wall;
    std::atomic<qint64> firstChunkAt{-1};
    std::atomic<qint64> firstChunkBytes{0};
    recorder.setOnAudioChunk([&, inner = chunks.handler()](const QByteArray& b) {
        qint64 none = -1;
        if (firstChunkAt.compare_exchange_strong(none, wall.elapsed())) firstChunkBytes = b.size();
        inner(b);
    });
    wall.start();
    ASSERT_FALSE(await(recorder.startRecording(path)));
    ASSERT_TRUE(waitUntil([&] { return firstChunkAt >= 0; }, kEventWaitMs));
    spin(1500);
    // While recording the header already names the data written so far.
    const auto midway = readWavInfo(path);
    ASSERT_TRUE(midway);
    EXPECT_GT(midway->dataSize, 0u);
    spin(1500);
    const qint64 stoppedAt = wall.elapsed();
    recorder.stopRecording().waitForFinished();
    const qint64 returnedAt = wall.elapsed();
    const auto info = readWavInfo(path);
    ASSERT_TRUE(info);
    const double recordedSeconds = info->dataSize / 32000.0;
    const auto heardUntil = [&](qint64 at) { return (at - firstChunkAt) / 1000.0 + firstChunkBytes / 32000.0; };
    EXPECT_GE(recordedSeconds, heardUntil(stoppedAt) - 0.02) << "the audio up to the stop is missing its end";
    EXPECT_LE(recordedSeconds, heardUntil(returnedAt) + 0.02) << "the file holds audio from after the stop";
    EXPECT_EQ(chunks.bytes, samplesOf(path));
    player.kill();
    player.waitForFinished();
    spin(50);
}

// Speech played into the pipe microphone comes out in the file, in order and
// at the pace it was spoken.
TEST(RecorderPulse, RecordsSpeechFromThePipeMicrophone) {
    REQUIRE_PULSE_RIG();
    const QString pipe = pipeSourceName();
    useMicrophone(pulse::PulseDevices::idForName(pipe));
    QString why;
    const QByteArray speech = speechPcm(QStringLiteral("The quick brown fox jumps over the lazy dog."), &why);
    ASSERT_FALSE(speech.isEmpty()) << why.toStdString();

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("speech.wav"));
    Take take;
    auto& [recorder, chunks, loudest] = take;
    ASSERT_FALSE(await(recorder.startRecording(path)));
    QByteArray silence(2 * 16000 / 2, '\0');  // 0.5 s before and after the words
    const QByteArray fed = silence + silence + silence + speech + silence;
    auto feed = feedPipeMicrophonePcm(fed);
    spin(int(fed.size() / 32));  // the feed plays in real time; the meter runs meanwhile
    ASSERT_TRUE(feed->wait(kEventWaitMs));
    spin(600);
    recorder.stopRecording().waitForFinished();

    const auto info = readWavInfo(path);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->sampleRate, 16000u);
    EXPECT_EQ(info->channels, 1);
    const QByteArray recorded = samplesOf(path);
    EXPECT_EQ(chunks.bytes, recorded);
    // Find the spoken part: from the first to the last loud 10 ms block.
    const auto loudSpan = [](const QByteArray& pcm) {
        const auto* s = reinterpret_cast<const qint16*>(pcm.constData());
        const qsizetype blocks = pcm.size() / 2 / 160;
        qsizetype first = -1, last = -1;
        for (qsizetype b = 0; b < blocks; ++b) {
            int peak = 0;
            for (int i = 0; i < 160; ++i) peak = std::max(peak, std::abs(int(s[b * 160 + i])));
            if (peak > 1000) {
                if (first < 0) first = b;
                last = b;
            }
        }
        return std::pair{first, last};
    };
    const auto [spokenFirst, spokenLast] = loudSpan(speech);
    const auto [heardFirst, heardLast] = loudSpan(recorded);
    ASSERT_GE(heardFirst, 0) << "no speech in the recording";
    EXPECT_GE(heardFirst, 30) << "the leading silence is there";
    // No word is lost: the words last at least as long as they were spoken (within 30 ms).
    // The pipe source pads with silence when its feeder falls behind on a busy machine,
    // so a few hundred milliseconds more are the rig's, not the recorder's.
    EXPECT_GE(heardLast - heardFirst, spokenLast - spokenFirst - 3);
    EXPECT_LE(heardLast - heardFirst, spokenLast - spokenFirst + 40);
    EXPECT_GT(loudest, 0.1);
    spin(50);
}

TEST(RecorderPulse, StartFailuresAreReported) {
    REQUIRE_PULSE_RIG();
    const auto sine = sineMicrophone();
    ASSERT_TRUE(sine);
    useMicrophone(sine->id);
    Recorder recorder{testAudio(), UserDefaults::standard()};
    const auto error = await(recorder.startRecording(QStringLiteral("/nonexistent-folder/take.wav")));
    ASSERT_TRUE(error) << "the start should fail";
    EXPECT_EQ(error->code(), RecorderError::Code::couldNotStartRecording);
    EXPECT_TRUE(error->reason().startsWith(QLatin1String("Failed to create audio file: ")))
        << error->reason().toStdString();
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_FALSE(testAudio().devices().isRecordingActive());

    // The capture alone refuses "no device" and a vanished one.
    CaptureRecorder capture;
    const auto none = capture.startRecording(QStringLiteral("/tmp/x.wav"), 0);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->description(), QStringLiteral("Failed to set input device: 0"));
    const auto gone = capture.startRecording(QStringLiteral("/tmp/x.wav"), 999999);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->description(), QStringLiteral("Audio device is no longer available"));
    EXPECT_EQ(capture.switchRecordingDevice(sine->id)->description(), QStringLiteral("AudioUnit not initialized"));
}

// The capture connects on a worker while the main thread goes on. A stop that comes
// before the connection is made waits for it and ends it: the file is complete when the
// stop returns, nothing goes on capturing, and the start says it was stopped.
TEST(RecorderPulse, AStopDuringTheStartEndsTheCapture) {
    REQUIRE_PULSE_RIG();
    const auto sine = sineMicrophone();
    ASSERT_TRUE(sine);
    useMicrophone(sine->id);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("take.wav"));
    Take take;
    auto starting = take.recorder.startRecording(path);
    take.recorder.stopRecording().waitForFinished();
    EXPECT_FALSE(take.recorder.isRecording());
    EXPECT_FALSE(testAudio().devices().isRecordingActive());
    const auto info = readWavInfo(path);
    ASSERT_TRUE(info) << "the file is finished when the stop returns";
    EXPECT_EQ(std::int64_t(info->dataSize), info->fileSize - kWavHeaderSize);

    const auto error = await(std::move(starting));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->reason(), QStringLiteral("The recording was stopped before it started"));
    EXPECT_FALSE(take.recorder.isRecording());
    const qsizetype heard = take.chunks.size();
    spin(200);
    EXPECT_EQ(take.chunks.size(), heard) << "no capture is left running";

    // The next start records as usual.
    take.recorder.setOnAudioChunk(take.chunks.handler());
    ASSERT_FALSE(await(take.recorder.startRecording(path)));
    ASSERT_TRUE(waitUntil([&] { return take.chunks.size() > heard + 3200; }, kEventWaitMs));
    take.recorder.stopRecording().waitForFinished();
}

TEST(RecorderPulse, DiskFullStopsTheRecordingAndTellsTheController) {
    REQUIRE_PULSE_RIG();
    const auto sine = sineMicrophone();
    ASSERT_TRUE(sine);
    useMicrophone(sine->id);
    // Files of this process may not grow beyond 20 000 bytes: about 0.6 s of audio.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{20000, 20000};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("full.wav"));
    Recorder recorder{testAudio(), UserDefaults::standard()};
    ChunkSink chunks;
    recorder.setOnAudioChunk(chunks.handler());
    QString failure;
    QObject::connect(&recorder, &Recorder::recordingFailed, [&](const QString& d) { failure = d; });
    ASSERT_FALSE(await(recorder.startRecording(path)));
    ASSERT_TRUE(waitUntil([&] { return !failure.isEmpty(); }, kEventWaitMs))
        << "no recording error after the disk filled up";
    EXPECT_TRUE(failure.startsWith(QLatin1String("Failed to write audio file: "))) << failure.toStdString();
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_FALSE(testAudio().devices().isRecordingActive());
    // What was captured before the failure stays readable, and the chunks match it.
    const auto info = readWavInfo(path);
    ASSERT_TRUE(info);
    EXPECT_GT(info->dataSize, 0u);
    EXPECT_EQ(chunks.bytes, samplesOf(path).left(info->dataSize));
    spin(50);
}

TEST(RecorderPulse, MicrophonesPluggedAndUnpluggedWhileIdle) {
    REQUIRE_PULSE_RIG();
    auto& devices = testAudio().devices();
    ASSERT_TRUE(waitUntil([&] { return !devices.availableDevices().isEmpty(); }, kEventWaitMs));
    int changes = 0;
    QObject ctx;
    NotificationCenter::defaultCenter().addObserver(Notifications::audioDeviceChanged, &ctx,
                                                    [&](const Notification&) { ++changes; });
    const auto listed = [&](const QString& uid) {
        for (const auto& d : devices.availableDevices())
            if (d.uid == uid) return true;
        return false;
    };
    LoadedModule plugged({QStringLiteral("module-sine-source"), QStringLiteral("source_name=plugged_sine_mic"),
                          QStringLiteral("rate=44100")});
    ASSERT_TRUE(plugged.isLoaded());
    ASSERT_TRUE(waitUntil([&] { return listed(QStringLiteral("plugged_sine_mic")); }, kEventWaitMs));
    EXPECT_GE(changes, 1);  // system default mode: every change is announced
    for (const auto& d : devices.availableDevices()) {
        EXPECT_NE(d.id, 0u);
        EXPECT_FALSE(d.uid.endsWith(QLatin1String(".monitor"))) << "monitors are no microphones";
    }
    const AudioDeviceID id = pulse::PulseDevices::idForName(QStringLiteral("plugged_sine_mic"));
    devices.selectInputMode(AudioInputMode::custom);
    devices.selectDevice(id);
    ASSERT_TRUE(waitUntil([&] { return devices.selectedDeviceID() == id; }, kEventWaitMs));
    plugged.unload();
    ASSERT_TRUE(waitUntil([&] { return !listed(QStringLiteral("plugged_sine_mic")); }, kEventWaitMs));
    // Custom mode, nothing recording: the selection falls back to another microphone.
    ASSERT_TRUE(
        waitUntil([&] { return devices.selectedDeviceID() && *devices.selectedDeviceID() != id; }, kEventWaitMs));
    EXPECT_TRUE(devices.isDeviceAvailable(*devices.selectedDeviceID()));
}

TEST(RecorderPulse, RecordingFollowsAnUnpluggedMicrophoneIntoTheSameFile) {
    REQUIRE_PULSE_RIG();
    LoadedModule usb({QStringLiteral("module-sine-source"), QStringLiteral("source_name=usb_sine_mic"),
                      QStringLiteral("rate=44100"), QStringLiteral("frequency=1000")});
    ASSERT_TRUE(usb.isLoaded());
    const AudioDeviceID usbId = pulse::PulseDevices::idForName(QStringLiteral("usb_sine_mic"));
    useMicrophone(usbId);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("moving.wav"));
    Recorder recorder{testAudio(), UserDefaults::standard()};
    ChunkSink chunks;
    recorder.setOnAudioChunk(chunks.handler());
    QVariant requested;
    QObject ctx;
    NotificationCenter::defaultCenter().addObserver(
        Notifications::audioDeviceSwitchRequired, &ctx,
        [&](const Notification& n) { requested = n.userInfo.value(QStringLiteral("newDeviceID")); });
    QString failure;
    QObject::connect(&recorder, &Recorder::recordingFailed, [&](const QString& d) { failure = d; });
    QElapsedTimer wall;
    wall.start();
    ASSERT_FALSE(await(recorder.startRecording(path)));
    spin(800);
    usb.unload();
    ASSERT_TRUE(waitUntil([&] { return requested.isValid(); }, kEventWaitMs)) << "no switch was requested";
    EXPECT_NE(requested.toUInt(), usbId);
    ASSERT_TRUE(
        waitUntil([&] { return recorder.capture() && recorder.capture()->currentDeviceID() == requested.toUInt(); },
                  kEventWaitMs));
    spin(1500);
    EXPECT_TRUE(recorder.isRecording());
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    // The user's own choice stays stored for the next start of the application.
    EXPECT_EQ(UserDefaults::standard().stringValue(QStringLiteral("selectedAudioDeviceUID")).value_or(QString()),
              QStringLiteral("usb_sine_mic"));
    recorder.stopRecording().waitForFinished();
    const double elapsedSeconds = wall.elapsed() / 1000.0;
    const auto info = readWavInfo(path);
    ASSERT_TRUE(info);
    EXPECT_EQ(chunks.bytes, samplesOf(path));
    // One file for both microphones, missing at most the gap of the switch.
    EXPECT_GT(info->dataSize / 32000.0, elapsedSeconds - 0.6);
    spin(50);
}

// In system-default mode the next recording after the server names another default,
// after the default goes away and after the server restarts comes from the server's
// default of that moment (however the application learns of it). On a server of this
// test's own: every other test shares the rig's default.
TEST(RecorderPulse, TheNextRecordingFollowsTheServersDefaultSource) {
    REQUIRE_PULSE_RIG();
    PrivatePulseServer server({QStringLiteral("module-null-sink sink_name=private_speakers"),
                               QStringLiteral("module-sine-source source_name=low_mic frequency=440")});
    ASSERT_TRUE(server.start()) << server.log();
    qputenv("PULSE_SERVER", server.address());  // for this process's connection and pactl
    bool ok = false;
    pactl({QStringLiteral("set-default-source"), QStringLiteral("low_mic")}, &ok);
    ASSERT_TRUE(ok);
    testAudio().media().setSystemMuteEnabled(false);
    auto& devices = testAudio().devices();
    ASSERT_EQ(devices.inputMode(), AudioInputMode::systemDefault);
    int announced = 0;
    QObject ctx;
    NotificationCenter::defaultCenter().addObserver(Notifications::audioDeviceChanged, &ctx,
                                                    [&](const Notification&) { ++announced; });
    const auto announcedAfter = [&](const std::function<void()>& change) {
        const int before = announced;
        change();
        return waitUntil([&] { return announced > before; }, 30000);
    };
    QTemporaryDir dir;
    int takes = 0;
    const auto recordedHertz = [&]() -> double {
        const QString path = dir.filePath(QStringLiteral("take%1.wav").arg(++takes));
        Take take;
        if (const auto error = await(take.recorder.startRecording(path))) {
            ADD_FAILURE() << error->reason().toStdString();
            return 0;
        }
        const bool heard = waitUntil([&] { return take.chunks.size() > 16000; }, 30000);
        take.recorder.stopRecording().waitForFinished();
        const QByteArray pcm = samplesOf(path);
        return heard ? zeroCrossings(pcm) / 2.0 / (pcm.size() / 32000.0) : 0;
    };
    EXPECT_NEAR(recordedHertz(), 440.0, 15.0);

    // A 1000 Hz microphone of that name, listed by the device manager.
    const auto plugHighMicrophone = [&](std::optional<LoadedModule>& module, const QString& name,
                                        const QStringList& args) {
        module.emplace(QStringList{QStringLiteral("module-sine-source"), QStringLiteral("source_name=") + name,
                                   QStringLiteral("frequency=1000")} +
                       args);
        return module->isLoaded() &&
               waitUntil([&] { return devices.isDeviceAvailable(pulse::PulseDevices::idForName(name)); }, 30000);
    };
    std::optional<LoadedModule> high;
    ASSERT_TRUE(plugHighMicrophone(high, QStringLiteral("high_mic"), {QStringLiteral("rate=48000")}));
    ASSERT_TRUE(announcedAfter([] { pactl({QStringLiteral("set-default-source"), QStringLiteral("high_mic")}); }));
    EXPECT_NEAR(recordedHertz(), 1000.0, 15.0) << "after another default was set";

    ASSERT_TRUE(announcedAfter([&] { high.reset(); }));
    EXPECT_NEAR(recordedHertz(), 440.0, 15.0) << "after the default source went away";

    // The restarted server has only its first microphone: the default known before the
    // restart names one that is no more. (Another name: the server would make a returning high_mic its
    // default by itself.)
    ASSERT_TRUE(plugHighMicrophone(high, QStringLiteral("other_high_mic"), {}));
    ASSERT_TRUE(announcedAfter([] {
        pactl({QStringLiteral("set-default-source"), QStringLiteral("other_high_mic")});
    }));
    EXPECT_NEAR(recordedHertz(), 1000.0, 15.0);
    std::atomic<bool> lost{false};
    QObject::connect(
        &pulse::PulseContext::shared(), &pulse::PulseContext::disconnected, &ctx, [&] { lost = true; },
        Qt::DirectConnection);
    server.stop();
    high.reset();
    ASSERT_TRUE(waitUntil([&] { return lost.load(); }, kEventWaitMs));
    ASSERT_TRUE(server.start()) << server.log();
    EXPECT_NEAR(recordedHertz(), 440.0, 15.0) << "after the server restarted";
}
