// A streaming cloud dictation's audio path under a GUI-thread stall (run under
// tests/support/with-rigs: the rig's pipe microphone and keyring).
//
// ChunkToServer: the recorder on the rig's pipe microphone (real-time blocks of 20 ms)
//   hands its chunks, as in the application, to the dictation's early-chunk buffer and
//   from there to the streaming session's handler (StreamingTranscriptionSession over StreamingTranscriptionService
//   with the real Deepgram provider), pointed at a WebSocket server on 127.0.0.1 that
//   runs on a thread of its own. Timed per chunk: from the moment the recorder hands it
//   out to the moment its binary frame has arrived at the server. The recording starts
//   once the connection is up and lasts 8 s; then the dictation is finished as usual
//   (commit, the server's final answer). Reported: p50_ms, p99_ms and max_ms over the
//   chunks, the chunk count, and whether every frame carried its chunk's bytes in order
//   (frames_match).
//   First arg 0: the GUI thread free; 1: the GUI thread busy for 200 ms every 500 ms (a
//   handler posted to its event loop), as a slow paint or a large model list may do.
//   Second arg: busy processes per usable processor, started by the benchmark (0 or 1).
//   Target: the stall adds nothing to the send (p99 <= 20 ms with the stall).
#include "audio/audio_device_manager.h"
#include "audio/audio_services.h"
#include "audio/recorder.h"
#include "dictation/early_chunk_buffer.h"
#include "dictation/transcription_session.h"
#include "model/credentials/api_key_manager.h"
#include "model/credentials/keychain_service.h"
#include "model/credentials/shell_environment_reader.h"
#include "platform/defaults/user_defaults.h"
#include "platform/pulse/pulse_devices.h"
#include "platform/sysinfo/usable_processors.h"
#include "shared/child_runs.h"
#include "streaming/streaming_endpoints.h"
#include "streaming/streaming_transcription_service.h"
#include "support/threaded_ws_server.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <mutex>
#include <vector>

using namespace quillsong;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRecordingMs = 8000;
constexpr int kStallEveryMs = 500;
constexpr int kStallMs = 200;

// Runs the event loop (sleeping while it has nothing to do) until `done` holds, looking
// every 10 ms; false after `timeoutMs`.
template <typename Done>
bool waitUntil(Done done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done() || timer.elapsed() > timeoutMs) loop.quit();
    });
    look.start(10);
    if (!done()) loop.exec();
    return done();
}

// The batch fallback of the session; the benchmark fails when it is used.
class NoBatch : public TranscriptionService {
public:
    bool used = false;
    QCoro::Task<QString> transcribe(QString, TranscriptionModel, CancellationToken) override {
        used = true;
        co_return QString();
    }
};

QCoro::Task<void> finish(std::shared_ptr<StreamingTranscriptionSession> session, QString path, bool* done) {
    try {
        auto transcribing = session->transcribe(path);
        co_await std::move(transcribing);
    } catch (const TranscriptionError&) {}
    *done = true;
}

void ChunkToServer(benchmark::State& state) {
    const bool stall = state.range(0) != 0;
    const bench::CpuLoad load(int(state.range(1)) * sysinfo::usableProcessorCount());
    const audio::AudioDeviceID mic = pulse::PulseDevices::idForName(
        qEnvironmentVariable("QUILLSONG_PIPE_SOURCE_NAME", QStringLiteral("quillsong_pipe_mic")));
    if (mic == 0) return state.SkipWithError("no rig microphone (run under tests/support/with-rigs)");
    audio::AudioServices audioServices(UserDefaults::standard());
    auto& devices = audioServices.devices();
    if (!waitUntil([&] { return devices.isDeviceAvailable(mic); }, 3000))
        return state.SkipWithError("the device manager does not list the rig microphone");
    devices.selectInputMode(audio::AudioInputMode::custom);
    devices.selectDevice(mic);
    if (!waitUntil([&] { return devices.selectedDeviceID() == mic; }, 1000))
        return state.SkipWithError("the rig microphone could not be selected");
    UserDefaults::standard().set(QStringLiteral("isSoundFeedbackEnabled"), false);

    // Deepgram's side, on a thread of its own.
    test::ThreadedWebSocketServer server;
    UserDefaults::standard().set(streaming::baseURLSettingKey(ModelProvider::deepgram), server.url().toString());
    APIKeyManager keys(KeychainService::shared(), UserDefaults::standard(), ShellEnvironmentReader::shared());
    CloudModel model;
    model.name = QStringLiteral("nova-3");
    model.displayName = QStringLiteral("Nova 3");
    model.provider = ModelProvider::deepgram;

    QTemporaryDir dir;
    audio::Recorder recorder(audioServices, UserDefaults::standard());
    QTimer stallTimer;
    stallTimer.setInterval(kStallEveryMs);
    QObject::connect(&stallTimer, &QTimer::timeout, [] {
        const auto until = Clock::now() + std::chrono::milliseconds(kStallMs);
        while (Clock::now() < until) {}
    });

    std::vector<double> latencies;
    int chunkCount = 0;
    bool framesMatch = true;
    for (auto _ : state) {
        server.clear();
        auto service = streaming::StreamingTranscriptionService::create({UserDefaults::standard(), keys, nullptr});
        NoBatch batch;
        auto session = std::make_shared<StreamingTranscriptionSession>(service, batch, std::nullopt);
        EarlyChunkBuffer early;
        std::mutex leftLock;
        std::vector<std::pair<Clock::time_point, QByteArray>> left;
        recorder.setOnAudioChunk([&](const QByteArray& chunk) {
            {
                std::lock_guard lock(leftLock);
                left.emplace_back(Clock::now(), chunk);
            }
            early.append(chunk);
        });
        auto preparing = session->prepare(model);
        std::optional<AudioChunkHandler> handler = QCoro::waitFor(std::move(preparing));
        if (!handler) return state.SkipWithError("the session wants no audio");
        early.handOver(*handler);
        using StreamingState = streaming::StreamingTranscriptionService::StreamingState;
        if (!waitUntil([&] { return service->state() == StreamingState::streaming; }, 10000))
            return state.SkipWithError("the stream did not connect");
        const QString path = dir.filePath(QStringLiteral("stream.wav"));
        auto starting = recorder.startRecording(path);
        if (QCoro::waitFor(std::move(starting))) return state.SkipWithError("the recording did not start");
        if (stall) stallTimer.start();
        waitUntil([] { return false; }, kRecordingMs);
        stallTimer.stop();
        recorder.stopRecording().waitForFinished();
        bool done = false;
        finish(session, path, &done);
        if (!waitUntil([&] { return done; }, 15000)) return state.SkipWithError("the dictation did not finish");
        if (batch.used) return state.SkipWithError("the stream failed and fell back to batch");

        const std::vector<test::ThreadedWebSocketServer::Frame> frames = server.binaryFrames();
        std::lock_guard lock(leftLock);
        if (frames.size() != left.size()) framesMatch = false;
        for (size_t i = 0; i < std::min(frames.size(), left.size()); ++i) {
            if (frames[i].data != left[i].second) framesMatch = false;
            latencies.push_back(std::chrono::duration<double, std::milli>(frames[i].at - left[i].first).count());
        }
        chunkCount += int(left.size());
        state.SetIterationTime(kRecordingMs / 1000.0);
    }
    state.counters["p50_ms"] = bench::quantile(latencies, 0.5);
    state.counters["p99_ms"] = bench::quantile(latencies, 0.99);
    state.counters["max_ms"] = bench::quantile(latencies, 1.0);
    state.counters["chunks"] = chunkCount;
    state.counters["frames_match"] = framesMatch ? 1 : 0;
    state.counters["load1"] = bench::loadAverage();
}

}  // namespace

BENCHMARK(ChunkToServer)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

int main(int argc, char** argv) {
    qputenv("QT_LOGGING_RULES", "com.quellstone.quillsongmac.*=false");
    QTemporaryDir home;
    for (const char* variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        qputenv(variable, (home.path() + QLatin1Char('/') + QLatin1String(variable)).toUtf8());
    // The key as a user with DEEPGRAM_API_KEY in the environment has it.
    qputenv("DEEPGRAM_API_KEY", "bench-key");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
