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
//   average around the run; and the ratios ours / whisper-cli taken pair by pair
//   (wall_ratio, cpu_ratio, peak_ratio: the median of the rounds' ratios). The texts of
//   the first round are compared (same_tokens), and once more with our side given the
//   samples as whisper-cli reads them (s / 32768 instead of our s / 32767:
//   same_tokens_cli_scale), which tells a difference of the input from one of decoding.
// ThreadChoice: the engine (one loaded model, the application's decoding parameters)
//   over the 10 s clip with 1, 2, 4 and 6 threads and with the count the application
//   chooses at that moment, under a load of 0, cores or 4x cores busy processes (the
//   argument: that many per processor) that the benchmark starts itself.
//   chosen_vs_best: the chosen count's time over the best fixed count's.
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
#include "shared/cpu_load.h"

#include <benchmark/benchmark.h>
#include <whisper.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <sys/resource.h>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

using namespace quillsong;
using Clock = std::chrono::steady_clock;

namespace {

const char* const kChildArgument = "--transcribe-once";
// The same, with the samples scaled as whisper-cli's reader scales them.
const char* const kChildCliScaleArgument = "--transcribe-once-cli-scale";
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

// The child of the cold comparison: our engine as a process of its own. The text goes
// to the file named by QUILLSONG_BENCH_TEXT_OUT when it is set.
int transcribeOnce(const QString& model, const QString& wav, bool cliScale) {
    auto loading = WhisperContext::createContext(model, std::nullopt);
    std::shared_ptr<WhisperContext> context = QCoro::waitFor(std::move(loading));
    if (!context) return 2;
    WavDecodeResult audio = readWavFile(wav);
    if (!audio.ok()) return 3;
    if (cliScale)
        for (float& sample : audio.samples) sample = sample * 32767.0f / 32768.0f;
    const std::optional<QString> text = QCoro::waitFor(context->transcribe(
        std::move(audio.samples), std::nullopt, {}, WhisperRunSettings::fromDefaults(UserDefaults::standard())));
    if (!text) return 4;
    if (const QString out = qEnvironmentVariable("QUILLSONG_BENCH_TEXT_OUT"); !out.isEmpty()) {
        QFile file(out);
        if (file.open(QIODevice::WriteOnly)) file.write(text->toUtf8());
    }
    return 0;
}

// A text with its runs of white space made one space, without the ends.
QString normalized(const QString& text) { return text.simplified(); }

QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

struct ChildRun {
    bool ok = false;
    double wallSeconds = 0;
    double cpuSeconds = 0;  // user + system
    double peakMB = 0;      // the child's peak resident set
};

// Starts `program` with `args` (output to /dev/null) and waits for it.
ChildRun runChild(const QString& program, const QStringList& args, const QByteArray& textOut = {}) {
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
    if (!textOut.isEmpty()) qputenv("QUILLSONG_BENCH_TEXT_OUT", textOut);
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    if (!textOut.isEmpty()) qunsetenv("QUILLSONG_BENCH_TEXT_OUT");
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
    const QString threads = QString::number(WhisperContext::runThreadCount());
    const QString textBase = QFileInfo(g_speechWav).absolutePath() + QStringLiteral("/text-");
    const QStringList cli = {QStringLiteral("-m"),
                             benchModel(model),
                             QStringLiteral("-f"),
                             g_speechWav,
                             QStringLiteral("-t"),
                             threads,
                             QStringLiteral("-l"),
                             QStringLiteral("en"),
                             QStringLiteral("-bs"),
                             QStringLiteral("1"),
                             QStringLiteral("-tp"),
                             QStringLiteral("0.2"),
                             QStringLiteral("-mc"),
                             QStringLiteral("0"),
                             QStringLiteral("-np"),
                             QStringLiteral("-fa"),
                             QStringLiteral("-otxt"),
                             QStringLiteral("-of"),
                             textBase + QStringLiteral("cli")};
    for (auto _ : state) {
        state.counters["load1_before"] = loadAverage();
        std::vector<double> oursWall, oursCpu, oursPeak, cliWall, cliCpu, cliPeak;
        std::vector<double> wallRatio, cpuRatio, peakRatio;
        for (int i = 0; i < rounds; ++i) {
            // Which goes first alternates, so neither always meets a warmer page cache.
            ChildRun pair[2];
            for (int side = 0; side < 2; ++side) {
                const bool oursNow = (side == 0) == (i % 2 == 0);
                const ChildRun run =
                    oursNow ? runChild(QCoreApplication::applicationFilePath(), ours,
                                       i == 0 ? (textBase + QStringLiteral("ours")).toLocal8Bit() : QByteArray())
                            : runChild(QStringLiteral(QUILLSONG_WHISPER_CLI), cli);
                if (!run.ok) return state.SkipWithError(oursNow ? "our child failed" : "whisper-cli failed");
                (oursNow ? oursWall : cliWall).push_back(run.wallSeconds);
                (oursNow ? oursCpu : cliCpu).push_back(run.cpuSeconds);
                (oursNow ? oursPeak : cliPeak).push_back(run.peakMB);
                pair[oursNow ? 0 : 1] = run;
            }
            wallRatio.push_back(pair[0].wallSeconds / pair[1].wallSeconds);
            cpuRatio.push_back(pair[0].cpuSeconds / pair[1].cpuSeconds);
            peakRatio.push_back(pair[0].peakMB / pair[1].peakMB);
        }
        state.SetIterationTime(median(oursWall));
        state.counters["ours_wall_ms"] = median(oursWall) * 1e3;
        state.counters["ours_cpu_ms"] = median(oursCpu) * 1e3;
        state.counters["cli_wall_ms"] = median(cliWall) * 1e3;
        state.counters["cli_cpu_ms"] = median(cliCpu) * 1e3;
        state.counters["ours_peak_MB"] = median(oursPeak);
        state.counters["cli_peak_MB"] = median(cliPeak);
        state.counters["wall_ratio"] = median(wallRatio);
        state.counters["cpu_ratio"] = median(cpuRatio);
        state.counters["peak_ratio"] = median(peakRatio);
        state.counters["load1_after"] = loadAverage();
    }
    // The texts: whisper-cli's file has one line a segment.
    const QString oursText = normalized(readText(textBase + QStringLiteral("ours")));
    const QString cliText = normalized(readText(textBase + QStringLiteral("cli.txt")));
    const ChildRun scaled = runChild(QCoreApplication::applicationFilePath(),
                                     {QString::fromLatin1(kChildCliScaleArgument), benchModel(model), g_speechWav},
                                     (textBase + QStringLiteral("scaled")).toLocal8Bit());
    const QString scaledText = normalized(readText(textBase + QStringLiteral("scaled")));
    state.counters["same_tokens"] = !oursText.isEmpty() && oursText == cliText ? 1 : 0;
    state.counters["same_tokens_cli_scale"] = scaled.ok && !scaledText.isEmpty() && scaledText == cliText ? 1 : 0;
    state.SetLabel(QStringLiteral("ours \"%1\" cli \"%2\" ours at cli scale \"%3\"")
                       .arg(oursText.left(40), cliText.left(40), scaledText.left(40))
                       .toStdString());
    state.counters["threads"] = threads.toInt();
}

// One run of the engine over `samples` with the application's decoding parameters.
double engineSeconds(whisper_context* context, const std::vector<float>& samples, int threads) {
    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    params.n_threads = threads;
    params.no_context = true;
    params.language = "en";
    params.temperature = 0.2f;
    params.print_progress = false;
    params.print_realtime = false;
    params.print_timestamps = false;
    const auto start = Clock::now();
    if (whisper_full(context, params, samples.data(), int(samples.size())) != 0) return -1;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void ThreadChoice(benchmark::State& state) {
    const int processors = int(std::thread::hardware_concurrency());
    whisper_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
    whisper_context_params contextParams = whisper_context_default_params();
    contextParams.flash_attn = true;
    whisper_context* context =
        whisper_init_from_file_with_params(benchModel("ggml-tiny.bin").toUtf8().constData(), contextParams);
    if (!context) return state.SkipWithError("the model did not load");
    const WavDecodeResult audio = readWavFile(g_speechWav);
    const bench::CpuLoad load(int(state.range(0)) * processors);
    std::this_thread::sleep_for(std::chrono::seconds(2));  // the load reaches the run queue
    const std::vector<int> fixed = {1, 2, 4, 6};
    for (auto _ : state) {
        double best = 1e9;
        for (int threads : fixed) {
            const double seconds = engineSeconds(context, audio.samples, threads);
            state.counters["t" + std::to_string(threads) + "_ms"] = seconds * 1e3;
            if (seconds > 0) best = std::min(best, seconds);
        }
        const int chosen = WhisperContext::runThreadCount();
        const double seconds = engineSeconds(context, audio.samples, chosen);
        state.SetIterationTime(seconds);
        state.counters["chosen_threads"] = chosen;
        state.counters["chosen_ms"] = seconds * 1e3;
        state.counters["chosen_vs_best"] = seconds / best;
    }
    state.counters["load1"] = loadAverage();
    whisper_free(context);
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
BENCHMARK(ThreadChoice)->Arg(0)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(ColdProcesses, base, "ggml-base.bin")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(WarmAsTheAppReachesIt, base, "ggml-base.bin")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

int main(int argc, char** argv) {
    // This program is also the model files' probe child, and our side of the cold run.
    if (argc > 1 && QString::fromLocal8Bit(argv[1]) == ModelFileVerifier::probeArgument())
        return ModelFileVerifier::runProbe(argc, argv);
    const bool cliScale = argc == 4 && qstrcmp(argv[1], kChildCliScaleArgument) == 0;
    const bool child = argc == 4 && (qstrcmp(argv[1], kChildArgument) == 0 || cliScale);
    // Settings of our own, so the run is English without VAD whatever the user has set
    // (the children inherit them).
    std::optional<QTemporaryDir> home;
    if (!child) {
        home.emplace();
        for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
            qputenv(variable, home->path().toUtf8());
    }
    QCoreApplication app(argc, argv);
    if (child) return transcribeOnce(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), cliScale);
    UserDefaults::standard().set(QStringLiteral("SelectedLanguage"), QStringLiteral("en"));
    UserDefaults::standard().set(QStringLiteral("IsVADEnabled"), false);
    UserDefaults::standard().synchronize();  // the children read the file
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
