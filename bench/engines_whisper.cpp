// Local transcription through our engine against whisper-cli of the same tree: the
// same model file, the same 10 s speech file, the same thread count and decoding
// (greedy, temperature 0.2, English, timestamp tokens on, no past-text context,
// flash attention).
//
// Cold: a whole process each, ours (this program started again: Qt, the model check,
//   the load, the transcription, exit) and whisper-cli, interleaved round by round so
//   that both meet the same machine load. Reported per side: the median wall time and
//   the median CPU time (user + system of the child, from wait4) over the rounds,
//   the median peak resident memory (the child's VmHWM, from wait4) and the load
//   average around the run.
// Warm: as the application reaches it: the model load starts when the recording
//   starts (LocalModelLibrary::loadModel), the recording lasts as long as the clip,
//   and the time from the stop to the text is what the user waits for (the rest of a
//   load still running, then LocalTranscriptionService on the file). The model is
//   freed after each dictation, as the controller does. Reported: wall and process CPU
//   time from the stop to the text.
//   QUILLSONG_BENCH_ROUNDS (default 5): rounds of the cold comparison.
#include "dictation/model_sources.h"
#include "engines/local_model_library.h"
#include "engines/local_transcription_service.h"
#include "engines/model_file_verifier.h"
#include "engines/wav_reader.h"
#include "engines/whisper_context.h"
#include "platform/defaults/user_defaults.h"
#include "platform/paths/app_paths.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

using namespace quillsong;
using Clock = std::chrono::steady_clock;

namespace {

const char* const kChildArgument = "--transcribe-once";
QString g_speechWav;  // 10 s of speech, 16 kHz mono PCM16
constexpr int kClipSeconds = 10;

QString benchModel(const char* name) { return QStringLiteral(QUILLSONG_BENCH_MODELS_DIR "/") + QLatin1String(name); }

// Ten seconds of speech from the test clip, repeated, as a canonical WAV file.
bool writeTenSecondClip(const QString& path) {
    const WavDecodeResult clip = readWavFile(QStringLiteral(QUILLSONG_TEST_MODELS_DIR "/speech-en.wav"));
    if (!clip.ok() || clip.samples.empty()) return false;
    const size_t total = kClipSeconds * kEngineSampleRate;
    QByteArray pcm;
    pcm.reserve(int(total * 2));
    for (size_t i = 0; i < total; ++i) {
        const auto s = static_cast<qint16>(clip.samples[i % clip.samples.size()] * 32767.0f);
        pcm.append(reinterpret_cast<const char*>(&s), 2);
    }
    auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
    auto le16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); };
    QByteArray wav = "RIFF" + le32(36 + pcm.size()) + "WAVEfmt " + le32(16) + le16(1) + le16(1) +
                     le32(kEngineSampleRate) + le32(kEngineSampleRate * 2) + le16(2) + le16(16) + "data" +
                     le32(pcm.size()) + pcm;
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(wav) == wav.size();
}

// The child of the cold comparison: our engine as a process of its own.
int transcribeOnce(const QString& model, const QString& wav) {
    auto loading = WhisperContext::createContext(model, std::nullopt);
    std::shared_ptr<WhisperContext> context = QCoro::waitFor(std::move(loading));
    if (!context) return 2;
    WavDecodeResult audio = readWavFile(wav);
    if (!audio.ok()) return 3;
    return QCoro::waitFor(context->transcribe(std::move(audio.samples), std::nullopt, {},
                                              WhisperRunSettings::fromDefaults(UserDefaults::standard())))
                   .has_value()
               ? 0
               : 4;
}

struct ChildRun {
    bool ok = false;
    double wallSeconds = 0;
    double cpuSeconds = 0;  // user + system
    double peakMB = 0;      // the child's peak resident set
};

// Starts `program` with `args` (output to /dev/null) and waits for it.
ChildRun runChild(const QString& program, const QStringList& args) {
    std::vector<QByteArray> storage{QFile::encodeName(program)};
    for (const QString& a : args) storage.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ChildRun run;
    const auto start = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return run;
    run.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    run.peakMB = double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(values.size() / 2), values.end());
    return values[values.size() / 2];
}

double loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    return f.readAll().split(' ').value(0).toDouble();
}

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void ColdProcesses(benchmark::State& state, const char* model) {
    bool ok = false;
    int rounds = qEnvironmentVariableIntValue("QUILLSONG_BENCH_ROUNDS", &ok);
    if (!ok || rounds < 1) rounds = 5;
    const QStringList ours = {QString::fromLatin1(kChildArgument), benchModel(model), g_speechWav};
    const QStringList cli = {
        QStringLiteral("-m"),  benchModel(model),     QStringLiteral("-f"),
        g_speechWav,           QStringLiteral("-t"),  QString::number(WhisperContext::runThreadCount()),
        QStringLiteral("-l"),  QStringLiteral("en"),  QStringLiteral("-bs"),
        QStringLiteral("1"),   QStringLiteral("-tp"), QStringLiteral("0.2"),
        QStringLiteral("-mc"), QStringLiteral("0"),   QStringLiteral("-np"),
        QStringLiteral("-fa")};
    for (auto _ : state) {
        state.counters["load1_before"] = loadAverage();
        std::vector<double> oursWall, oursCpu, oursPeak, cliWall, cliCpu, cliPeak;
        for (int i = 0; i < rounds; ++i) {
            // Which goes first alternates, so neither always meets a warmer page cache.
            for (int side = 0; side < 2; ++side) {
                const bool oursNow = (side == 0) == (i % 2 == 0);
                const ChildRun run = oursNow ? runChild(QCoreApplication::applicationFilePath(), ours)
                                             : runChild(QStringLiteral(QUILLSONG_WHISPER_CLI), cli);
                if (!run.ok) return state.SkipWithError(oursNow ? "our child failed" : "whisper-cli failed");
                (oursNow ? oursWall : cliWall).push_back(run.wallSeconds);
                (oursNow ? oursCpu : cliCpu).push_back(run.cpuSeconds);
                (oursNow ? oursPeak : cliPeak).push_back(run.peakMB);
            }
        }
        state.SetIterationTime(median(oursWall));
        state.counters["ours_wall_ms"] = median(oursWall) * 1e3;
        state.counters["ours_cpu_ms"] = median(oursCpu) * 1e3;
        state.counters["cli_wall_ms"] = median(cliWall) * 1e3;
        state.counters["cli_cpu_ms"] = median(cliCpu) * 1e3;
        state.counters["ours_peak_MB"] = median(oursPeak);
        state.counters["cli_peak_MB"] = median(cliPeak);
        state.counters["load1_after"] = loadAverage();
    }
    state.counters["threads"] = WhisperContext::runThreadCount();
}

void WarmAsTheAppReachesIt(benchmark::State& state, const char* model) {
    const QString name = QString::fromLatin1(model).chopped(4);  // without ".bin"
    QDir().mkpath(AppPaths::whisperModelsDir());
    QFile::copy(benchModel(model), QDir(AppPaths::whisperModelsDir()).filePath(QString::fromLatin1(model)));
    LocalModelLibrary library(UserDefaults::standard(), ModelSelectionSources{});
    library.loadAvailableModels();
    const auto file = std::find_if(library.availableModels().cbegin(), library.availableModels().cend(),
                                   [&](const WhisperModel& m) { return m.name == name; });
    const auto selectable = std::find_if(library.allAvailableModels().cbegin(), library.allAvailableModels().cend(),
                                         [&](const TranscriptionModel& m) { return m.name() == name; });
    if (file == library.availableModels().cend() || selectable == library.allAvailableModels().cend())
        return state.SkipWithError("the benchmark model is not in the models folder");
    LocalTranscriptionService engine(UserDefaults::standard(), &library);
    std::vector<double> cpu;
    int loadsRunningAtStop = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Recording start: the load begins; the recording runs as long as the clip.
        auto loading = library.loadModel(*file);
        QDeadlineTimer recording(kClipSeconds * 1000);
        while (!recording.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (library.isModelLoading()) ++loadsRunningAtStop;
        state.ResumeTiming();
        const double cpuBefore = processCpuSeconds();
        QCoro::waitFor(std::move(loading));
        const QString text = QCoro::waitFor(engine.transcribe(g_speechWav, *selectable));
        cpu.push_back(processCpuSeconds() - cpuBefore);
        state.PauseTiming();
        if (!library.whisperContext()) state.SkipWithError("the model did not load");
        QCoro::waitFor(library.unloadModel());  // after each dictation, as the controller does
        state.ResumeTiming();
    }
    state.counters["cpu_ms"] = median(cpu) * 1e3;
    state.counters["loads_running_at_stop"] = loadsRunningAtStop;
    state.counters["load1"] = loadAverage();
}

}  // namespace

BENCHMARK_CAPTURE(ColdProcesses, tiny, "ggml-tiny.bin")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(WarmAsTheAppReachesIt, tiny, "ggml-tiny.bin")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK_CAPTURE(ColdProcesses, base, "ggml-base.bin")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(WarmAsTheAppReachesIt, base, "ggml-base.bin")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

int main(int argc, char** argv) {
    // This program is also the model files' probe child, and our side of the cold run.
    if (argc > 1 && QString::fromLocal8Bit(argv[1]) == ModelFileVerifier::probeArgument())
        return ModelFileVerifier::runProbe(argc, argv);
    const bool child = argc == 4 && qstrcmp(argv[1], kChildArgument) == 0;
    // Settings of our own, so the run is English without VAD whatever the user has set
    // (the children inherit them).
    std::optional<QTemporaryDir> home;
    if (!child) {
        home.emplace();
        for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
            qputenv(variable, home->path().toUtf8());
    }
    QCoreApplication app(argc, argv);
    if (child) return transcribeOnce(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    UserDefaults::standard().set(QStringLiteral("SelectedLanguage"), QStringLiteral("en"));
    UserDefaults::standard().set(QStringLiteral("IsVADEnabled"), false);
    // A VAD model in place, as on a set-up machine (VAD itself stays off): no download
    // is attempted while loading.
    QDir().mkpath(AppPaths::whisperModelsDir());
    QFile::copy(QStringLiteral(QUILLSONG_TEST_MODELS_DIR "/ggml-silero-test.bin"),
                QDir(AppPaths::whisperModelsDir()).filePath(QStringLiteral("ggml-silero-v5.1.2.bin")));
    g_speechWav = home->filePath(QStringLiteral("speech-10s.wav"));
    if (!writeTenSecondClip(g_speechWav)) {
        fprintf(stderr, "cannot build the 10 s clip from %s\n", QUILLSONG_TEST_MODELS_DIR);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
