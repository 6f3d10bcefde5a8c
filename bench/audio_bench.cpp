// Capture costs: from start to the first captured frame, from stop to the closed
// file (both against the sound server; run under tests/support/with-rigs), and the
// work done for every fragment (metering, conversion to 16 kHz, writing).
#include "audio/capture_recorder.h"
#include "audio/sample_processing.h"
#include "audio/wav_file.h"
#include "platform/pulse/pulse_devices.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

using namespace quillsong;
using namespace quillsong::audio;
using Clock = std::chrono::steady_clock;

namespace {

// Arg 0: the rig's sine microphone (renders ahead), 1: its pipe microphone
// (follows the clock); the default source elsewhere.
AudioDeviceID benchMicrophone(int which) {
    // Each microphone's name can be overridden from the environment; any value of `which` other
    // than 0 picks the pipe microphone.
    const QString name = which == 0
                             ? qEnvironmentVariable("QUILLSONG_SINE_SOURCE_NAME", QStringLiteral("quillsong_sine_mic"))
                             : qEnvironmentVariable("QUILLSONG_PIPE_SOURCE_NAME", QStringLiteral("quillsong_pipe_mic"));
    // An id of 0 means no match. The first listed source is then taken, and if listing fails or is
    // empty the 0 goes back to the caller, which skips the benchmark.
    AudioDeviceID id = pulse::PulseDevices::idForName(name);
    if (id == 0)
        if (const auto sources = pulse::PulseDevices::listSources(); sources && !sources->empty())
            id = sources->front().id;
    return id;
}

void StartToFirstCapturedFrame(benchmark::State& state) {
    const AudioDeviceID mic = benchMicrophone(int(state.range(0)));
    if (mic == 0) return state.SkipWithError("no sound server or microphone (run under tests/support/with-rigs)");
    QTemporaryDir dir;
    for (auto _ : state) {
        // A new recorder for every iteration, built before the clock starts, so its construction
        // is not part of the figure.
        CaptureRecorder capture;
        std::atomic<bool> got{false};
        // Set before startRecording so that the first chunk cannot be missed; the flag is atomic
        // because the chunk may arrive on another thread.
        capture.setOnAudioChunk([&](const QByteArray&) { got = true; });
        const auto start = Clock::now();
        // startRecording returns something that tests true on failure, so this branch is the error
        // path.
        if (capture.startRecording(dir.filePath(QStringLiteral("b.wav")), mic))
            return state.SkipWithError("the capture did not start");
        while (!got) std::this_thread::sleep_for(std::chrono::microseconds(100));
        // Read before stopRecording, which keeps the cost of stopping out. The 100 µs polling
        // sleep limits how finely the arrival is seen.
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        capture.stopRecording();
    }
}
BENCHMARK(StartToFirstCapturedFrame)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void StopToClosedFile(benchmark::State& state) {
    const AudioDeviceID mic = benchMicrophone(int(state.range(0)));
    if (mic == 0) return state.SkipWithError("no sound server or microphone (run under tests/support/with-rigs)");
    QTemporaryDir dir;
    for (auto _ : state) {
        CaptureRecorder capture;
        if (capture.startRecording(dir.filePath(QStringLiteral("b.wav")), mic))
            return state.SkipWithError("the capture did not start");
        // Gives the recorder about 300 ms of capture to finish off; the clock starts only after
        // this wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto stop = Clock::now();
        capture.stopRecording();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - stop).count());
    }
}
// Manual time reports only what SetIterationTime is given, and the fixed count keeps the untimed
// sleeps from stretching the run.
BENCHMARK(StopToClosedFile)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// One capture fragment (10 ms, or 20 ms) of 48 kHz stereo float: metered,
// converted to 16 kHz mono 16-bit and appended to a WAV file.
void FragmentMeterConvertWrite(benchmark::State& state) {
    // 48 kHz is 48 frames per millisecond: Arg 10 gives 480 frames, or 960 interleaved floats for
    // the two channels.
    const std::size_t frames = std::size_t(state.range(0)) * 48;
    std::vector<float> fragment(frames * 2);
    // A 440 Hz tone of amplitude 0.3, with the same sample in left and right.
    for (std::size_t i = 0; i < frames; ++i)
        fragment[2 * i] = fragment[2 * i + 1] = float(0.3 * std::sin(2 * M_PI * 440.0 * double(i) / 48000.0));
    QTemporaryDir dir;
    WavWriter file;
    if (!file.open(dir.filePath(QStringLiteral("f.wav")))) return state.SkipWithError("cannot write a file");
    PcmConverter converter(48000, 2);
    QByteArray pcm;
    float level = 0.0f;
    for (auto _ : state) {
        // The meter may return no value; level then keeps the one from the iteration before.
        if (const auto block = meterBlock(fragment.data(), fragment.size())) level = block->averageDb;
        converter.process(fragment.data(), frames, pcm);
        file.append(pcm.constData(), pcm.size());
        // Keeps the compiler from dropping the metering, whose result is not used otherwise.
        benchmark::DoNotOptimize(level);
    }
    file.close();
    // One item is one fragment, so the items rate reads as fragments per second.
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["fragment_ms"] = double(state.range(0));
}
BENCHMARK(FragmentMeterConvertWrite)->Arg(10)->Arg(20)->Unit(benchmark::kMicrosecond);

}  // namespace
