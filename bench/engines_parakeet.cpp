// Local transcription with a Parakeet model through our engine against parakeet-cli of
// the same tree: the same model file, the same 10 s speech file, the same thread count,
// CPU only.
//
// ColdProcesses: a whole process each, ours (this program started again: Qt, the
//   settings, the service the application uses for a dictation or a file with a
//   Parakeet model, ParakeetTranscriptionService::transcribe on the file, with its
//   model-file check, load, padding and decoding, then exit), parakeet-cli on the file,
//   and parakeet-cli on the samples our service recognises (the clip and the second of
//   silence the service appends to a short recording). Each round runs the three in
//   turn, so that all meet the same machine load, in an order that goes through all
//   six. Before the rounds, one untimed run of ours and of parakeet-cli: the page cache
//   holds the model, and the model file's check verdict is remembered as after its
//   first use in the application. Reported per side: the median wall time, CPU time
//   (user + system of the child) and peak resident memory (its own, see
//   shared/child_runs.h) over the rounds. The ratios are taken run by run within a
//   round and their median reported: ours / parakeet-cli on the file (wall_ratio,
//   cpu_ratio, peak_ratio) and ours / parakeet-cli on the same samples
//   (padded_wall_ratio, padded_cpu_ratio, padded_peak_ratio; with the quartiles of
//   the wall ratio), the gap that is left with the same work. threads is the count
//   parakeet-cli is given: the one the application would choose just before the
//   round (ours is capped at it, as the whisper comparison caps its side). Where our
//   process's wall time went, from marks the child takes: ours_start_ms (spawn to main:
//   loading the libraries), ours_setup_ms (to the transcribe call), ours_transcribe_ms
//   (the call: model check, load, padding, recognition) and ours_exit_ms (to the child
//   reaped); transcribe_ratio is that call over parakeet-cli's whole process on the
//   file, padded_transcribe_ratio over its whole process on the same samples
//   (component figures: the running application pays its start once, not at each
//   dictation, and frees the model after the text). The texts of the first round are compared with parakeet-cli's on
//   the file (same_tokens) and on the same samples (same_tokens_padded), which tells
//   a difference of the input from one of decoding.
//   Arg: 0 quiet, 1 one busy process per usable processor, started by the benchmark.
//   QUILLSONG_BENCH_ROUNDS (default 12): rounds of the comparison, made a multiple of six
//   so that each order of the three runs comes as often as the others.
// AsTheAppReachesIt: a dictation as the controller runs it, in this process: the
//   recogniser is made when the recording starts (loadModel, from the weights kept
//   after the first dictation) and released after the text (cleanup()); timed is what
//   the user waits for after the stop, the service's transcribe of the recording.
//   Each round is paired with a whole parakeet-cli run on the same file and threads
//   (stop_to_text_ratio: the median of the rounds' ratios; for comparison, since
//   parakeet-cli also loads the model). cleanup_ms: how long the release after the
//   dictation holds the thread that asks for it (the controller's GUI thread).
//
// The model is the generated mid-sized Parakeet of the benchmark models (random
// weights, state 512, 8 layers, F16: about a tenth of the published 0.6b model).
#include "engines/model_file_verifier.h"
#include "engines/parakeet_models.h"
#include "engines/parakeet_transcription_service.h"
#include "engines/vad_model_manager.h"
#include "engines/wav_reader.h"
#include "engines/whisper_context.h"
#include "model/catalog/predefined_models.h"
#include "platform/defaults/user_defaults.h"
#include "platform/sysinfo/usable_processors.h"
#include "shared/child_runs.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <optional>
#include <thread>

using namespace quillsong;
using namespace quillsong::bench;
using Clock = std::chrono::steady_clock;

namespace {

const char* const kChildArgument = "--transcribe-once";
constexpr int kClipSeconds = 10;
QString g_speechWav;        // 10 s of speech, 16 kHz mono PCM16
QString g_paddedSpeechWav;  // the same with the second of silence our service appends

// `seconds` of speech from the test clip, repeated, then `silenceSeconds` of silence, as
// a canonical WAV file.
bool writeSpeechClip(const QString& path, int seconds, int silenceSeconds) {
    const WavDecodeResult clip = readWavFile(QStringLiteral(QUILLSONG_TEST_MODELS_DIR "/speech-en.wav"));
    if (!clip.ok() || clip.samples.empty()) return false;
    const size_t speech = size_t(seconds) * kEngineSampleRate;
    const size_t total = speech + size_t(silenceSeconds) * kEngineSampleRate;
    QByteArray pcm;
    pcm.reserve(int(total * 2));
    for (size_t i = 0; i < total; ++i) {
        const auto s = i < speech ? static_cast<qint16>(clip.samples[i % clip.samples.size()] * 32767.0f) : qint16(0);
        pcm.append(reinterpret_cast<const char*>(&s), 2);
    }
    auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
    auto le16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); };
    const QByteArray wav = "RIFF" + le32(36 + pcm.size()) + "WAVEfmt " + le32(16) + le16(1) + le16(1) +
                           le32(kEngineSampleRate) + le32(kEngineSampleRate * 2) + le16(2) + le16(16) + "data" +
                           le32(pcm.size()) + pcm;
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(wav) == wav.size();
}

QCoro::Task<std::optional<QString>> transcribeCatching(ParakeetTranscriptionService& service, QString wav,
                                                       TranscriptionModel model) {
    try {
        auto running = service.transcribe(wav, model);
        co_return co_await std::move(running);
    } catch (const TranscriptionError&) {
        co_return std::nullopt;
    }
}

QCoro::Task<bool> loadCatching(ParakeetTranscriptionService& service) {
    try {
        auto loading = service.loadModel(ParakeetVersion::v3);
        co_await std::move(loading);
        co_return true;
    } catch (const TranscriptionError&) {
        co_return false;
    }
}

// The child of the cold comparison: the Parakeet service as the application builds it,
// over one file, reported with writeChildReport.
int transcribeOnce(const QString& wav, qint64 mainNs) {
    // The count parakeet-cli is given; the application's own choice may only lower it.
    if (const int threads = qEnvironmentVariableIntValue("QUILLSONG_BENCH_THREADS"); threads > 0)
        WhisperContext::setMaxThreads(threads);
    // Without downloads (the models are in place): this program links no network library.
    VADModelManager vad(nullptr, UserDefaults::standard());
    ParakeetTranscriptionService service(UserDefaults::standard(), &vad);
    const std::optional<TranscriptionModel> model = PredefinedModels::model(QStringLiteral("parakeet-tdt-0.6b-v3"));
    if (!model) return 2;
    const qint64 calledNs = monotonicNs();
    const std::optional<QString> text = QCoro::waitFor(transcribeCatching(service, wav, *model));
    const qint64 doneNs = monotonicNs();
    if (!text) return 4;
    writeChildReport(mainNs, calledNs, doneNs, *text);
    return 0;
}

QList<QByteArray> textOut(const QString& path) { return {"QUILLSONG_BENCH_TEXT_OUT=" + QFile::encodeName(path)}; }

QStringList cliArguments(const QString& wav, const QString& threads, const QString& textBase) {
    return {QStringLiteral("-m"),
            parakeetModelPath(ParakeetVersion::v3),
            QStringLiteral("-f"),
            wav,
            QStringLiteral("-t"),
            threads,
            QStringLiteral("-ng"),
            QStringLiteral("-np"),
            QStringLiteral("-otxt"),
            QStringLiteral("-of"),
            textBase};
}

void ColdProcesses(benchmark::State& state) {
    bool ok = false;
    int rounds = qEnvironmentVariableIntValue("QUILLSONG_BENCH_ROUNDS", &ok);
    if (!ok || rounds < 1) rounds = 12;
    rounds = (rounds + 5) / 6 * 6;
    const QString self = QCoreApplication::applicationFilePath();
    const QStringList ours = {QString::fromLatin1(kChildArgument), g_speechWav};
    const QString textBase = QFileInfo(g_speechWav).absolutePath() + QStringLiteral("/parakeet-text-");
    const CpuLoad load(int(state.range(0)) * sysinfo::usableProcessorCount());
    if (state.range(0) > 0) std::this_thread::sleep_for(std::chrono::seconds(2));  // the load reaches the run queue
    // Untimed: the model in the page cache, its check verdict remembered.
    const QString warmThreads = QString::number(WhisperContext::runThreadCount());
    if (!runChild(self, ours).ok) return state.SkipWithError("our child failed");
    if (!runChild(QStringLiteral(QUILLSONG_PARAKEET_CLI), cliArguments(g_speechWav, warmThreads, textBase + "warm")).ok)
        return state.SkipWithError("parakeet-cli failed");
    QString firstThreads;
    for (auto _ : state) {
        state.counters["load1_before"] = loadAverage();
        std::vector<double> oursWall, oursCpu, oursPeak, cliWall, cliCpu, cliPeak;
        std::vector<double> wallRatio, cpuRatio, peakRatio;
        std::vector<double> startMs, setupMs, workMs, exitMs, transcribeRatio, paddedTranscribeRatio;
        std::vector<double> paddedWallRatio, paddedCpuRatio, paddedPeakRatio;
        for (int i = 0; i < rounds; ++i) {
            // The count the application would choose now, for all three runs.
            const QString threads = QString::number(WhisperContext::runThreadCount());
            if (i == 0) firstThreads = threads;
            const QString oursOut = textBase + QStringLiteral("ours-%1").arg(i);
            // Ours, parakeet-cli on the file, and parakeet-cli on the samples our service
            // recognises (the clip and its second of silence), in an order that goes
            // through all six in turn: none of the three always follows another.
            static constexpr int kOrders[6][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {0, 2, 1}, {2, 1, 0}, {1, 0, 2}};
            ChildRun runs[3];
            for (const int which : kOrders[i % 6]) {
                runs[which] =
                    which == 0 ? runChild(self, ours, textOut(oursOut) << "QUILLSONG_BENCH_THREADS=" + threads.toUtf8())
                               : runChild(QStringLiteral(QUILLSONG_PARAKEET_CLI),
                                          cliArguments(which == 1 ? g_speechWav : g_paddedSpeechWav, threads,
                                                       textBase + QStringLiteral("cli-%1-%2").arg(which).arg(i)));
                if (!runs[which].ok)
                    return state.SkipWithError(which == 0 ? "our child failed" : "parakeet-cli failed");
            }
            const ChildRun &mine = runs[0], &cli = runs[1], &padded = runs[2];
            oursWall.push_back(mine.wallSeconds);
            oursCpu.push_back(mine.cpuSeconds);
            oursPeak.push_back(mine.peakMB);
            cliWall.push_back(cli.wallSeconds);
            cliCpu.push_back(cli.cpuSeconds);
            cliPeak.push_back(cli.peakMB);
            // Where our process spent its wall time.
            const std::optional<ChildPhases> phases = childPhases(oursOut, mine);
            if (!phases) return state.SkipWithError("our child reported no times");
            startMs.push_back(phases->startMs);
            setupMs.push_back(phases->setupMs);
            workMs.push_back(phases->callMs);
            exitMs.push_back(phases->exitMs);
            transcribeRatio.push_back(workMs.back() / (cli.wallSeconds * 1e3));
            paddedTranscribeRatio.push_back(workMs.back() / (padded.wallSeconds * 1e3));
            wallRatio.push_back(mine.wallSeconds / cli.wallSeconds);
            cpuRatio.push_back(mine.cpuSeconds / cli.cpuSeconds);
            peakRatio.push_back(mine.peakMB / cli.peakMB);
            // Against the same samples: what is left of the gap is not the engine's work.
            paddedWallRatio.push_back(mine.wallSeconds / padded.wallSeconds);
            paddedCpuRatio.push_back(mine.cpuSeconds / padded.cpuSeconds);
            paddedPeakRatio.push_back(mine.peakMB / padded.peakMB);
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
        state.counters["ours_start_ms"] = median(startMs);
        state.counters["ours_setup_ms"] = median(setupMs);
        state.counters["ours_transcribe_ms"] = median(workMs);
        state.counters["ours_exit_ms"] = median(exitMs);
        state.counters["transcribe_ratio"] = median(transcribeRatio);
        state.counters["padded_transcribe_ratio"] = median(paddedTranscribeRatio);
        state.counters["padded_wall_ratio"] = median(paddedWallRatio);
        state.counters["padded_cpu_ratio"] = median(paddedCpuRatio);
        state.counters["padded_peak_ratio"] = median(paddedPeakRatio);
        // The spread of the pair ratios against the same samples (a loaded machine
        // spreads them widely).
        state.counters["padded_wall_ratio_p25"] = quantile(paddedWallRatio, 0.25);
        state.counters["padded_wall_ratio_p75"] = quantile(paddedWallRatio, 0.75);
        state.counters["load1_after"] = loadAverage();
    }
    // The texts of the first round: parakeet-cli's file has one line a segment.
    const QString oursText = reportedText(textBase + QStringLiteral("ours-0")).simplified();
    const QString cliText = readText(textBase + QStringLiteral("cli-1-0.txt")).simplified();
    const QString paddedText = readText(textBase + QStringLiteral("cli-2-0.txt")).simplified();
    state.counters["same_tokens"] = !oursText.isEmpty() && oursText == cliText ? 1 : 0;
    state.counters["same_tokens_padded"] = !paddedText.isEmpty() && paddedText == oursText ? 1 : 0;
    state.counters["threads"] = firstThreads.toInt();
    state.SetLabel(QStringLiteral("ours \"%1\" cli \"%2\" cli padded \"%3\"")
                       .arg(oursText.left(40), cliText.left(40), paddedText.left(40))
                       .toStdString());
}

void AsTheAppReachesIt(benchmark::State& state) {
    VADModelManager vad(nullptr, UserDefaults::standard());
    ParakeetTranscriptionService service(UserDefaults::standard(), &vad);
    const std::optional<TranscriptionModel> model = PredefinedModels::model(QStringLiteral("parakeet-tdt-0.6b-v3"));
    if (!model) return state.SkipWithError("no Parakeet model in the catalogue");
    // The first dictation reads the weights; the ones timed find them kept.
    if (!QCoro::waitFor(transcribeCatching(service, g_speechWav, *model)))
        return state.SkipWithError("the first dictation failed");
    service.cleanup();
    const QString textBase = QFileInfo(g_speechWav).absolutePath() + QStringLiteral("/parakeet-warm-");
    // Asked once, before the rounds: asking between them would tell the service's next
    // choice that the machine was busy with parakeet-cli.
    const QString threads = QString::number(WhisperContext::runThreadCount());
    std::vector<double> oursMs, cliMs, ratio, cleanupMs;
    for (auto _ : state) {
        // Recording start: the recogniser is made while the user speaks.
        if (!QCoro::waitFor(loadCatching(service))) return state.SkipWithError("the recogniser was not made");
        const auto stop = Clock::now();
        const std::optional<QString> text = QCoro::waitFor(transcribeCatching(service, g_speechWav, *model));
        const double seconds = std::chrono::duration<double>(Clock::now() - stop).count();
        if (!text) return state.SkipWithError("a dictation failed");
        const auto cleanupStarted = Clock::now();
        service.cleanup();  // after the dictation, as the controller does, on its thread
        cleanupMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - cleanupStarted).count());
        const ChildRun cli =
            runChild(QStringLiteral(QUILLSONG_PARAKEET_CLI), cliArguments(g_speechWav, threads, textBase + "cli"));
        if (!cli.ok) return state.SkipWithError("parakeet-cli failed");
        state.SetIterationTime(seconds);
        oursMs.push_back(seconds * 1e3);
        cliMs.push_back(cli.wallSeconds * 1e3);
        ratio.push_back(seconds / cli.wallSeconds);
    }
    state.counters["stop_to_text_ms"] = median(oursMs);
    state.counters["cli_wall_ms"] = median(cliMs);
    state.counters["stop_to_text_ratio"] = median(ratio);
    state.counters["cleanup_ms"] = median(cleanupMs);
    state.counters["load1"] = loadAverage();
}

}  // namespace

BENCHMARK(ColdProcesses)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(AsTheAppReachesIt)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

int main(int argc, char** argv) {
    const qint64 mainNs = monotonicNs();
    // This program is also the model files' probe child, and our side of the cold run.
    if (argc > 1 && QString::fromLocal8Bit(argv[1]) == ModelFileVerifier::probeArgument())
        return ModelFileVerifier::runProbe(argc, argv);
    const bool child = argc == 3 && qstrcmp(argv[1], kChildArgument) == 0;
    // A home of our own, with the model where the application keeps it (the children
    // inherit it).
    std::optional<QTemporaryDir> home;
    if (!child) {
        home.emplace();
        for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
            qputenv(variable, home->path().toUtf8());
    }
    QCoreApplication app(argc, argv);
    if (child) return transcribeOnce(QString::fromLocal8Bit(argv[2]), mainNs);
    const QString model = parakeetModelPath(ParakeetVersion::v3);
    QDir().mkpath(parakeetModelDirectory(ParakeetVersion::v3));
    if (!QFile::copy(QStringLiteral(QUILLSONG_BENCH_MODELS_DIR "/parakeet-bench.bin"), model)) {
        fprintf(stderr, "cannot copy the Parakeet benchmark model from %s\n", QUILLSONG_BENCH_MODELS_DIR);
        return 1;
    }
    g_speechWav = home->filePath(QStringLiteral("speech-10s.wav"));
    g_paddedSpeechWav = home->filePath(QStringLiteral("speech-10s-padded.wav"));
    if (!writeSpeechClip(g_speechWav, kClipSeconds, 0) || !writeSpeechClip(g_paddedSpeechWav, kClipSeconds, 1)) {
        fprintf(stderr, "cannot build the 10 s clip from %s\n", QUILLSONG_TEST_MODELS_DIR);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
