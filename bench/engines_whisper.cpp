// Local transcription through our engine against whisper-cli of the same tree: the
// same model file, the same 10 s speech file, the same thread count and decoding
// (greedy, temperature 0.2, English, timestamp tokens on, no past-text context,
// flash attention).
//   Cold: load the model and transcribe (whisper-cli always does both).
//   Warm: the context stays loaded between dictations, as the controller keeps it.
#include "engines/model_file_verifier.h"
#include "engines/wav_reader.h"
#include "engines/whisper_context.h"
#include "platform/defaults/user_defaults.h"
#include "platform/paths/app_paths.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdlib>

using namespace quillsong;

namespace {

QString g_speechWav;  // 10 s of speech, 16 kHz mono PCM16

QString benchModel(const char* name) { return QStringLiteral(QUILLSONG_BENCH_MODELS_DIR "/") + QLatin1String(name); }

// Ten seconds of speech from the test clip, repeated, as a canonical WAV file.
bool writeTenSecondClip(const QString& path) {
    const WavDecodeResult clip = readWavFile(QStringLiteral(QUILLSONG_TEST_MODELS_DIR "/speech-en.wav"));
    if (!clip.ok() || clip.samples.empty()) return false;
    const size_t total = 10 * kEngineSampleRate;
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

std::shared_ptr<WhisperContext> load(const QString& model) {
    return QCoro::waitFor(WhisperContext::createContext(model, std::nullopt));
}

bool transcribeFile(WhisperContext& context) {
    WavDecodeResult audio = readWavFile(g_speechWav);
    if (!audio.ok()) return false;
    return QCoro::waitFor(context.transcribe(std::move(audio.samples), std::nullopt)).has_value();
}

void OursCold(benchmark::State& state, const char* model) {
    for (auto _ : state) {
        auto context = load(benchModel(model));
        if (!context || !transcribeFile(*context)) state.SkipWithError("transcription failed");
    }
}

void OursWarm(benchmark::State& state, const char* model) {
    auto context = load(benchModel(model));
    if (!context || !transcribeFile(*context)) {  // the first dictation after a load
        state.SkipWithError("transcription failed");
        return;
    }
    for (auto _ : state)
        if (!transcribeFile(*context)) state.SkipWithError("transcription failed");
}

void WhisperCli(benchmark::State& state, const char* model) {
    const QStringList args = {
        QStringLiteral("-m"),  benchModel(model),     QStringLiteral("-f"),
        g_speechWav,           QStringLiteral("-t"),  QString::number(WhisperContext::runThreadCount()),
        QStringLiteral("-l"),  QStringLiteral("en"),  QStringLiteral("-bs"),
        QStringLiteral("1"),   QStringLiteral("-tp"), QStringLiteral("0.2"),
        QStringLiteral("-mc"), QStringLiteral("0"),   QStringLiteral("-np"),
        QStringLiteral("-fa")};
    for (auto _ : state) {
        QProcess cli;
        cli.start(QStringLiteral(QUILLSONG_WHISPER_CLI), args);
        if (!cli.waitForFinished(600000) || cli.exitCode() != 0) state.SkipWithError("whisper-cli failed");
    }
}

}  // namespace

BENCHMARK_CAPTURE(OursCold, tiny, "ggml-tiny.bin")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(WhisperCli, tiny, "ggml-tiny.bin")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(OursWarm, tiny, "ggml-tiny.bin")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(OursCold, base, "ggml-base.bin")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(WhisperCli, base, "ggml-base.bin")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(OursWarm, base, "ggml-base.bin")->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    // This program is also the model files' probe child.
    if (argc > 1 && QString::fromLocal8Bit(argv[1]) == ModelFileVerifier::probeArgument())
        return ModelFileVerifier::runProbe(argc, argv);
    // Settings of our own, so the run is English without VAD whatever the user has set.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    qputenv("XDG_STATE_HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);
    UserDefaults::standard().set(QStringLiteral("SelectedLanguage"), QStringLiteral("en"));
    UserDefaults::standard().set(QStringLiteral("IsVADEnabled"), false);
    // A VAD model in place, as on a set-up machine (VAD itself stays off): no download
    // is attempted while loading.
    QFile::copy(QStringLiteral(QUILLSONG_TEST_MODELS_DIR "/ggml-silero-test.bin"),
                QDir(AppPaths::whisperModelsDir()).filePath(QStringLiteral("ggml-silero-v5.1.2.bin")));
    g_speechWav = home.filePath(QStringLiteral("speech-10s.wav"));
    if (!writeTenSecondClip(g_speechWav)) {
        fprintf(stderr, "cannot build the 10 s clip from %s\n", QUILLSONG_TEST_MODELS_DIR);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
