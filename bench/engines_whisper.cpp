// Local transcription through our engine against whisper-cli of the same tree: the
// same model file, the same 10 s speech file, the same thread count and decoding
// (greedy, temperature 0.2, English, the English initial prompt the application gives,
// timestamp tokens on, no past-text context, flash attention).
//
// Cold: a whole process each, ours (this program started again: Qt, the models folder,
//   the model check, the load as a recording start begins it, the transcription of the
//   file through LocalTranscriptionService, exit) and whisper-cli, interleaved round by
//   round so that both meet the same machine load, and both given the thread count the
//   application chooses for the processors this benchmark may run on, just before the
//   round. Reported per side: the median wall time and the median CPU time (user +
//   system of the child) over the rounds, the median peak resident memory (the
//   child's own, see shared/child_runs.h) and the load average around the run; and the ratios
//   ours / whisper-cli taken pair by pair (wall_ratio, cpu_ratio, peak_ratio: the median
//   of the rounds' ratios; with the quartiles of the wall and CPU ratios, whose
//   spread shows how far the run-to-run noise reaches). What a process costs before it does anything is measured
//   the same way, paired: ours started up to its QCoreApplication and ended, against
//   whisper-cli printing its help (start_only_*). The texts of the first round are
//   compared (same_tokens), and once more with our side given the samples as
//   whisper-cli reads them (s / 32768 instead of our s / 32767: same_tokens_cli_scale),
//   which tells a difference of the input from one of decoding.
// ThreadChoice: the engine (one loaded model, the application's decoding parameters)
//   over the 10 s clip with fixed counts from 1 to the processors this process may use,
//   and with the count the application chooses after a second of "recording", under a load
//   of 0, 1, 2 or 4 busy processes per usable processor that the benchmark starts itself
//   (they inherit its affinity). chosen_vs_best: the chosen count's time over the best
//   fixed count's (medians of interleaved rounds after one run that is not counted, 3
//   quiet and 2 loaded, each run after the same 1 s pause; a count twice as slow as the best in the first round runs once,
//   and one past 2.5 times the best is stopped there); the whole table goes to stdout.
// Warm: as the application reaches it: the model load starts when the recording
//   starts (LocalModelLibrary::loadModel), the recording lasts as long as the clip,
//   and the time from the stop to the text is what the user waits for (the rest of a
//   load still running, then LocalTranscriptionService on the file). The model is
//   freed after each dictation, as the controller does. Reported: wall and process CPU
//   time from the stop to the text.
//   QUILLSONG_BENCH_ROUNDS (default 12): rounds of the cold comparison, made even: the
//   first run after the pause before a round is measurably slower (1-3 %), so each side
//   goes first in half of the rounds.
#include "dictation/model_sources.h"
#include "engines/local_model_library.h"
#include "engines/local_transcription_service.h"
#include "engines/model_file_verifier.h"
#include "engines/wav_reader.h"
#include "engines/whisper_context.h"
#include "engines/whisper_prompt.h"
#include "platform/defaults/user_defaults.h"
#include "platform/paths/app_paths.h"
#include "platform/sysinfo/usable_processors.h"
#include "shared/child_runs.h"

#include <benchmark/benchmark.h>
#include <whisper.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <set>
#include <optional>
#include <spawn.h>
#include <sys/resource.h>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

using namespace quillsong;
using namespace quillsong::bench;
using Clock = std::chrono::steady_clock;

namespace {

// Our side of a cold round: `--transcribe-once <model file> <wav> <threads>`.
const char* const kChildArgument = "--transcribe-once";
// The engine alone, with the samples scaled as whisper-cli's reader scales them.
const char* const kChildCliScaleArgument = "--transcribe-once-cli-scale";
// A process that starts and ends: what ours costs before it does anything.
const char* const kStartOnlyArgument = "--start-only";
QString g_speechWav;  // 10 s of speech, 16 kHz mono PCM16
QString g_prompt;     // the initial prompt the application gives for English
constexpr int kClipSeconds = 10;

QString benchModel(const char* name) { return QStringLiteral(QUILLSONG_BENCH_MODELS_DIR "/") + QLatin1String(name); }

// The benchmark's copy of a model in the application's models folder, where both sides
// read it.
QString installedModel(const char* name) { return QDir(AppPaths::whisperModelsDir()).filePath(QLatin1String(name)); }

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

// A model of the models folder: its file and its entry in the selectable list.
struct LibraryModel {
    WhisperModel file;
    TranscriptionModel selectable;
};

std::optional<LibraryModel> findModel(const LocalModelLibrary& library, const QString& name) {
    const auto file = std::find_if(library.availableModels().cbegin(), library.availableModels().cend(),
                                   [&](const WhisperModel& m) { return m.name == name; });
    const auto selectable = std::find_if(library.allAvailableModels().cbegin(), library.allAvailableModels().cend(),
                                         [&](const TranscriptionModel& m) { return m.name() == name; });
    if (file == library.availableModels().cend() || selectable == library.allAvailableModels().cend())
        return std::nullopt;
    return LibraryModel{*file, *selectable};
}

// A dictation's way through the engine, as the application goes it: the models folder
// read, the model loaded into the library's shared context (a recording start begins
// that), then the recording file transcribed through LocalTranscriptionService with
// the stored prompt and settings. None when any step fails.
QCoro::Task<std::optional<QString>> transcribeAsTheApplication(QString modelName, QString wav) {
    UserDefaults& defaults = UserDefaults::standard();
    // Without downloads: the models are in place, and this program then links no
    // network library (the application has it loaded for other reasons).
    LocalModelLibrary library(nullptr, defaults, ModelSelectionSources{});
    library.loadAvailableModels();
    const std::optional<LibraryModel> model = findModel(library, modelName);
    if (!model) co_return std::nullopt;
    try {
        auto loading = library.loadModel(model->file);
        co_await std::move(loading);
        LocalTranscriptionService engine(defaults, &library);
        auto transcribing = engine.transcribe(wav, model->selectable);
        QString text = co_await std::move(transcribing);
        co_return text;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

// The engine alone over the samples as whisper-cli scales them (s / 32768).
QCoro::Task<std::optional<QString>> transcribeAtCliScale(QString modelFile, QString wav) {
    auto loading = WhisperContext::createContext(modelFile, std::nullopt);
    std::shared_ptr<WhisperContext> context = co_await std::move(loading);
    WavDecodeResult audio = readWavFile(wav);
    if (!context || !audio.ok()) co_return std::nullopt;
    for (float& sample : audio.samples) sample = sample * 32767.0f / 32768.0f;
    const QString prompt =
        UserDefaults::standard().stringValue(QStringLiteral("TranscriptionPrompt")).value_or(QString());
    auto transcribing = context->transcribe(std::move(audio.samples), prompt, {},
                                            WhisperRunSettings::fromDefaults(UserDefaults::standard()));
    co_return co_await std::move(transcribing);
}

// Our side of the cold comparison as a process of its own, reported with
// writeChildReport.
int transcribeOnce(const QString& modelFile, const QString& wav, int threads, bool cliScale, qint64 mainNs) {
    WhisperContext::setMaxThreads(threads);
    const qint64 calledNs = monotonicNs();
    const std::optional<QString> text =
        cliScale ? QCoro::waitFor(transcribeAtCliScale(modelFile, wav))
                 : QCoro::waitFor(transcribeAsTheApplication(QFileInfo(modelFile).completeBaseName(), wav));
    const qint64 doneNs = monotonicNs();
    if (!text) return 4;
    writeChildReport(mainNs, calledNs, doneNs, *text);
    return 0;
}

// A text with its runs of white space made one space, without the ends.
QString normalized(const QString& text) { return text.simplified(); }

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Ours and whisper-cli started `rounds` times each, interleaved; which goes first
// alternates, so neither always meets a warmer page cache. `ours(i)` and `cli(i)` give
// each side's arguments for round i (both are asked before the round's first child).
// With `textBase`, our child of round i writes its times and text to textBase + i, and
// where its wall time went is kept: start (spawn to main: loading the libraries), setup
// (to the transcribe call), the call, and exit (to the child reaped).
struct PairedRuns {
    std::vector<double> oursWall, oursCpu, oursPeak, cliWall, cliCpu, cliPeak;
    std::vector<double> wallRatio, cpuRatio, peakRatio;
    std::vector<double> startMs, setupMs, workMs, exitMs;
    bool ok = true;
};

template <typename OursArgs, typename CliArgs>
PairedRuns runPairs(int rounds, OursArgs ours, CliArgs cli, const QString& textBase = {}) {
    PairedRuns runs;
    for (int i = 0; i < rounds; ++i) {
        const QStringList oursArgs = ours(i);
        const QStringList cliArgs = cli(i);
        const QString oursOut = textBase.isEmpty() ? QString() : textBase + QString::number(i);
        ChildRun pair[2];
        for (int side = 0; side < 2; ++side) {
            const bool oursNow = (side == 0) == (i % 2 == 0);
            QList<QByteArray> textOut;
            if (!oursOut.isEmpty()) textOut.append("QUILLSONG_BENCH_TEXT_OUT=" + QFile::encodeName(oursOut));
            const ChildRun run = oursNow ? runChild(QCoreApplication::applicationFilePath(), oursArgs, textOut)
                                         : runChild(QStringLiteral(QUILLSONG_WHISPER_CLI), cliArgs);
            if (!run.ok) {
                runs.ok = false;
                return runs;
            }
            (oursNow ? runs.oursWall : runs.cliWall).push_back(run.wallSeconds);
            (oursNow ? runs.oursCpu : runs.cliCpu).push_back(run.cpuSeconds);
            (oursNow ? runs.oursPeak : runs.cliPeak).push_back(run.peakMB);
            pair[oursNow ? 0 : 1] = run;
        }
        runs.wallRatio.push_back(pair[0].wallSeconds / pair[1].wallSeconds);
        runs.cpuRatio.push_back(pair[0].cpuSeconds / pair[1].cpuSeconds);
        runs.peakRatio.push_back(pair[0].peakMB / pair[1].peakMB);
        if (oursOut.isEmpty()) continue;
        const std::optional<ChildPhases> phases = childPhases(oursOut, pair[0]);
        if (!phases) {
            runs.ok = false;
            return runs;
        }
        runs.startMs.push_back(phases->startMs);
        runs.setupMs.push_back(phases->setupMs);
        runs.workMs.push_back(phases->callMs);
        runs.exitMs.push_back(phases->exitMs);
    }
    return runs;
}

// Each side's median wall and CPU time and peak memory, as counters named after `prefix`.
void countMedians(benchmark::State& state, const PairedRuns& runs, const char* prefix) {
    auto name = [prefix](const char* figure) { return std::string(prefix).append(figure); };
    state.counters[name("ours_wall_ms")] = median(runs.oursWall) * 1e3;
    state.counters[name("ours_cpu_ms")] = median(runs.oursCpu) * 1e3;
    state.counters[name("cli_wall_ms")] = median(runs.cliWall) * 1e3;
    state.counters[name("cli_cpu_ms")] = median(runs.cliCpu) * 1e3;
    state.counters[name("ours_peak_MB")] = median(runs.oursPeak);
    state.counters[name("cli_peak_MB")] = median(runs.cliPeak);
}

void ColdProcesses(benchmark::State& state, const char* model) {
    bool ok = false;
    int rounds = qEnvironmentVariableIntValue("QUILLSONG_BENCH_ROUNDS", &ok);
    if (!ok || rounds < 1) rounds = 12;
    rounds += rounds % 2;
    const QString modelFile = installedModel(model);
    const QString textBase = QFileInfo(g_speechWav).absolutePath() + QStringLiteral("/text-");
    // The count the application would choose now, for the processors this benchmark may
    // run on; both sides of a round get it.
    std::vector<int> threadsOfRound;
    auto threadsFor = [&](int round) {
        if (int(threadsOfRound.size()) <= round) {
            // A reading of the machine, half a second of quiet (the children of the last
            // round are not this process's own work), then the choice.
            WhisperContext::noteMachineLoad();
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            threadsOfRound.push_back(WhisperContext::runThreadCount());
        }
        return QString::number(threadsOfRound[size_t(round)]);
    };
    auto ours = [&](int round) {
        return QStringList{QString::fromLatin1(kChildArgument), modelFile, g_speechWav, threadsFor(round)};
    };
    auto cli = [&](int round) {
        return QStringList{QStringLiteral("-m"),
                           modelFile,
                           QStringLiteral("-f"),
                           g_speechWav,
                           QStringLiteral("-t"),
                           threadsFor(round),
                           QStringLiteral("-l"),
                           QStringLiteral("en"),
                           QStringLiteral("-bs"),
                           QStringLiteral("1"),
                           QStringLiteral("-tp"),
                           QStringLiteral("0.2"),
                           QStringLiteral("--prompt"),
                           g_prompt,
                           QStringLiteral("-np"),
                           QStringLiteral("-fa"),
                           QStringLiteral("-otxt"),
                           QStringLiteral("-of"),
                           textBase + QStringLiteral("cli")};
    };
    // Untimed: each side once, so that the model is in the page cache and its check
    // verdict remembered (a fresh home checks a model once, in a child of its own).
    if (!runChild(QCoreApplication::applicationFilePath(), ours(0)).ok ||
        !runChild(QStringLiteral(QUILLSONG_WHISPER_CLI), cli(0)).ok)
        return state.SkipWithError("a child failed");
    for (auto _ : state) {
        state.counters["load1_before"] = loadAverage();
        const PairedRuns runs = runPairs(rounds, ours, cli, textBase + QStringLiteral("ours-"));
        if (!runs.ok) return state.SkipWithError("a child failed");
        state.SetIterationTime(median(runs.oursWall));
        countMedians(state, runs, "");
        state.counters["wall_ratio"] = median(runs.wallRatio);
        state.counters["cpu_ratio"] = median(runs.cpuRatio);
        state.counters["peak_ratio"] = median(runs.peakRatio);
        // Their spread over the rounds.
        for (const auto& [name, ratios] : {std::pair{"wall_ratio", &runs.wallRatio}, {"cpu_ratio", &runs.cpuRatio}}) {
            state.counters[std::string(name) + "_p25"] = bench::quantile(*ratios, 0.25);
            state.counters[std::string(name) + "_p75"] = bench::quantile(*ratios, 0.75);
        }
        // Where our process spent its wall time, and the call against whisper-cli's
        // whole process (a component figure: the running application pays its start
        // once, not at each dictation).
        state.counters["ours_start_ms"] = median(runs.startMs);
        state.counters["ours_setup_ms"] = median(runs.setupMs);
        state.counters["ours_transcribe_ms"] = median(runs.workMs);
        state.counters["ours_exit_ms"] = median(runs.exitMs);
        std::vector<double> transcribeRatio;
        for (size_t i = 0; i < runs.workMs.size(); ++i)
            transcribeRatio.push_back(runs.workMs[i] / (runs.cliWall[i] * 1e3));
        state.counters["transcribe_ratio"] = median(transcribeRatio);
        state.counters["load1_after"] = loadAverage();
    }
    // What starting a process costs each side before any work.
    const PairedRuns empty = runPairs(
        rounds, [](int) { return QStringList{QString::fromLatin1(kStartOnlyArgument)}; },
        [](int) { return QStringList{QStringLiteral("--help")}; });
    if (empty.ok) countMedians(state, empty, "start_only_");
    // The texts: whisper-cli's file has one line a segment.
    const QString oursText = normalized(reportedText(textBase + QStringLiteral("ours-0")));
    const QString cliText = normalized(readText(textBase + QStringLiteral("cli.txt")));
    const ChildRun scaled =
        runChild(QCoreApplication::applicationFilePath(),
                 {QString::fromLatin1(kChildCliScaleArgument), modelFile, g_speechWav, threadsFor(0)},
                 {"QUILLSONG_BENCH_TEXT_OUT=" + (textBase + QStringLiteral("scaled")).toLocal8Bit()});
    const QString scaledText = normalized(reportedText(textBase + QStringLiteral("scaled")));
    state.counters["same_tokens"] = !oursText.isEmpty() && oursText == cliText ? 1 : 0;
    state.counters["same_tokens_cli_scale"] = scaled.ok && !scaledText.isEmpty() && scaledText == cliText ? 1 : 0;
    state.SetLabel(QStringLiteral("ours \"%1\" cli \"%2\" ours at cli scale \"%3\"")
                       .arg(oursText.left(40), cliText.left(40), scaledText.left(40))
                       .toStdString());
    state.counters["threads"] = threadsOfRound.empty() ? 0 : threadsOfRound.front();
}

// One run of the engine over `samples` with the application's decoding parameters: its
// seconds, or -1 when it failed. A run still going after `limitSeconds` is stopped
// (through the abort callback) and reported as that limit.
double engineSeconds(whisper_context* context, const std::vector<float>& samples, int threads,
                     double limitSeconds = 1e9) {
    const QByteArray prompt = g_prompt.toUtf8();
    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    params.n_threads = threads;
    params.no_context = true;
    params.language = "en";
    params.initial_prompt = prompt.constData();
    params.temperature = 0.2f;
    params.print_progress = false;
    params.print_realtime = false;
    params.print_timestamps = false;
    const auto start = Clock::now();
    const auto deadline =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::min(limitSeconds, 1e6)));
    params.abort_callback = [](void* data) { return Clock::now() > *static_cast<const Clock::time_point*>(data); };
    params.abort_callback_user_data = const_cast<Clock::time_point*>(&deadline);
    const int result = whisper_full(context, params, samples.data(), int(samples.size()));
    if (Clock::now() > deadline) return limitSeconds;
    if (result != 0) return -1;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The fixed counts to try on `processors`: 1, 2, 3, half, all but two and all of them,
// up to the engine's most (8).
std::vector<int> fixedThreadCounts(int processors) {
    std::vector<int> counts = {1, 2, 3, processors / 2, processors - 2, processors};
    std::erase_if(counts, [](int n) { return n < 1 || n > 8; });
    std::sort(counts.begin(), counts.end());
    counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
    return counts;
}

void ThreadChoice(benchmark::State& state) {
    const int processors = sysinfo::usableProcessorCount();
    whisper_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
    whisper_context_params contextParams = whisper_context_default_params();
    contextParams.flash_attn = true;
    whisper_context* context =
        whisper_init_from_file_with_params(benchModel("ggml-tiny.bin").toUtf8().constData(), contextParams);
    if (!context) return state.SkipWithError("the model did not load");
    const WavDecodeResult audio = readWavFile(g_speechWav);
    const bench::CpuLoad load(int(state.range(0)) * processors);
    std::this_thread::sleep_for(std::chrono::seconds(2));  // the load reaches the run queue
    const std::vector<int> counts = fixedThreadCounts(processors);
    // The first run on a new context also touches its buffers for the first time: not a
    // cost of the count that happens to come first.
    engineSeconds(context, audio.samples, 2);
    // Interleaved rounds, each count's median taken: three when quiet, two under load.
    const int rounds = state.range(0) == 0 ? 3 : 2;
    // A run past this many times the best count's first is stopped: it cannot be the best.
    constexpr double kHopeless = 2.5;
    for (auto _ : state) {
        std::map<int, std::vector<double>> fixed;
        std::vector<double> chosenSeconds;
        int chosen = 0;
        int runnable = 0;  // threads ready to run when the count was chosen
        double bestFirst = 1e9;
        std::set<int> stopped;  // counts whose run was stopped at the limit
        // As a dictation reaches its run: the model load at recording start takes a
        // reading of the machine, the recording lasts a while, then the count is chosen.
        auto runChosen = [&] {
            WhisperContext::noteMachineLoad();
            std::this_thread::sleep_for(std::chrono::seconds(1));
            chosen = WhisperContext::runThreadCount();
            runnable = sysinfo::runnableThreadCount().value_or(-1);
            chosenSeconds.push_back(engineSeconds(context, audio.samples, chosen));
        };
        for (int round = 0; round < rounds; ++round) {
            if (round % 2 == 1) runChosen();  // first in odd rounds, last in even ones
            for (int threads : counts) {
                // A count already twice as slow as the best: once is enough.
                if (round > 0 && fixed[threads].front() > 2 * bestFirst) continue;
                std::this_thread::sleep_for(std::chrono::seconds(1));  // each run after the same pause
                const double limit = kHopeless * bestFirst;
                const double seconds = engineSeconds(context, audio.samples, threads, limit);
                if (seconds >= limit) stopped.insert(threads);
                fixed[threads].push_back(seconds);
                if (round == 0 && fixed[threads].front() > 0) bestFirst = std::min(bestFirst, fixed[threads].front());
            }
            if (round % 2 == 0) runChosen();
        }
        double best = 1e9;
        QString row =
            QStringLiteral("thread choice, %1 processors, load %2 per processor:").arg(processors).arg(state.range(0));
        for (const auto& [threads, seconds] : fixed) {
            const double typical = median(seconds);
            state.counters[QStringLiteral("t%1_ms").arg(threads).toStdString()] = typical * 1e3;
            row += QStringLiteral(" %1: %2%3 ms")
                       .arg(threads)
                       .arg(stopped.count(threads) ? ">" : "")
                       .arg(typical * 1e3, 0, 'f', 0);
            if (typical > 0) best = std::min(best, typical);
        }
        const double seconds = median(chosenSeconds);
        state.SetIterationTime(seconds);
        state.counters["chosen_threads"] = chosen;
        state.counters["runnable_at_choice"] = runnable;
        state.counters["chosen_ms"] = seconds * 1e3;
        state.counters["chosen_vs_best"] = seconds / best;
        row += QStringLiteral(" | chosen %1 (last round, %4 threads ready to run): %2 ms (%3x the best)")
                   .arg(chosen)
                   .arg(seconds * 1e3, 0, 'f', 0)
                   .arg(seconds / best, 0, 'f', 2)
                   .arg(runnable);
        QTextStream(stdout) << row << Qt::endl;
    }
    state.counters["processors"] = processors;
    state.counters["load1"] = loadAverage();
    whisper_free(context);
}

void WarmAsTheAppReachesIt(benchmark::State& state, const char* model) {
    const QString name = QString::fromLatin1(model).chopped(4);  // without ".bin"
    LocalModelLibrary library(nullptr, UserDefaults::standard(), ModelSelectionSources{});
    library.loadAvailableModels();
    const std::optional<LibraryModel> found = findModel(library, name);
    if (!found) return state.SkipWithError("the benchmark model is not in the models folder");
    LocalTranscriptionService engine(UserDefaults::standard(), &library);
    std::vector<double> cpu;
    int loadsRunningAtStop = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Recording start: the load begins; the recording runs as long as the clip.
        auto loading = library.loadModel(found->file);
        QDeadlineTimer recording(kClipSeconds * 1000);
        while (!recording.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (library.isModelLoading()) ++loadsRunningAtStop;
        state.ResumeTiming();
        const double cpuBefore = processCpuSeconds();
        QCoro::waitFor(std::move(loading));
        const QString text = QCoro::waitFor(engine.transcribe(g_speechWav, found->selectable));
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
BENCHMARK(ThreadChoice)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(ColdProcesses, base, "ggml-base.bin")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(WarmAsTheAppReachesIt, base, "ggml-base.bin")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

int main(int argc, char** argv) {
    const qint64 mainNs = monotonicNs();
    // This program is also the model files' probe child, and our side of the cold run.
    if (argc > 1 && QString::fromLocal8Bit(argv[1]) == ModelFileVerifier::probeArgument())
        return ModelFileVerifier::runProbe(argc, argv);
    const bool cliScale = argc == 5 && qstrcmp(argv[1], kChildCliScaleArgument) == 0;
    const bool child = argc == 5 && (qstrcmp(argv[1], kChildArgument) == 0 || cliScale);
    const bool startOnly = argc == 2 && qstrcmp(argv[1], kStartOnlyArgument) == 0;
    // Settings of our own, so the run is English without VAD whatever the user has set
    // (the children inherit them).
    std::optional<QTemporaryDir> home;
    if (!child && !startOnly) {
        home.emplace();
        for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
            qputenv(variable, home->path().toUtf8());
    }
    QCoreApplication app(argc, argv);
    if (startOnly) return 0;
    if (child)
        return transcribeOnce(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                              QString::fromLocal8Bit(argv[4]).toInt(), cliScale, mainNs);
    UserDefaults::standard().set(QStringLiteral("SelectedLanguage"), QStringLiteral("en"));
    UserDefaults::standard().set(QStringLiteral("IsVADEnabled"), false);
    {
        // Publishes TranscriptionPrompt for the language, as the application does.
        const WhisperPrompt prompt(UserDefaults::standard());
        g_prompt = prompt.transcriptionPrompt();
    }
    UserDefaults::standard().synchronize();  // the children read the file
    // A VAD model in place, as on a set-up machine (VAD itself stays off): no download
    // is attempted while loading. The benchmark's models go into the models folder.
    QDir().mkpath(AppPaths::whisperModelsDir());
    QFile::copy(QStringLiteral(QUILLSONG_TEST_MODELS_DIR "/ggml-silero-test.bin"),
                QDir(AppPaths::whisperModelsDir()).filePath(QStringLiteral("ggml-silero-v5.1.2.bin")));
    for (const char* model : {"ggml-tiny.bin", "ggml-base.bin"}) QFile::copy(benchModel(model), installedModel(model));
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
