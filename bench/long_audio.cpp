// Peak memory (VmHWM) of transcribing long recordings, each measured in a process of
// its own: the engines' reading of a two-hour WAV file (a run that does nothing with
// the samples, so only the file's way into the engine counts), and a whole local
// whisper transcription of twenty minutes with the benchmark tiny model. The goal is
// a peak that does not grow with the file's length.
//   QUILLSONG_BENCH_LONG_MINUTES (default 120), QUILLSONG_BENCH_WHISPER_MINUTES (default 20)
#include "engines/audio_windows.h"
#include "engines/local_model_library.h"
#include "engines/local_transcription_service.h"
#include "engines/model_file_verifier.h"
#include "engines/vad_model_manager.h"
#include "engines/wav_reader.h"
#include "model/catalog/predefined_models.h"
#include "platform/defaults/user_defaults.h"
#include "platform/paths/app_paths.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <cstdio>

using namespace quillsong;

namespace {

QTemporaryDir* g_home = nullptr;

double statusKB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toDouble();
    return -1;
}

int envMinutes(const char* name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// `minutes` of the spoken test clip and two seconds of silence, over and over.
QString longWav(int minutes) {
    const QString path = g_home->filePath(QStringLiteral("long-%1min.wav").arg(minutes));
    if (QFile::exists(path)) return path;
    const WavDecodeResult clip = readWavFile(QStringLiteral(QUILLSONG_TEST_MODELS_DIR "/speech-en.wav"));
    if (!clip.ok()) return {};
    QByteArray period;
    for (float s : clip.samples) {
        const auto v = static_cast<qint16>(s * 32767.0f);
        period.append(reinterpret_cast<const char*>(&v), 2);
    }
    period += QByteArray(2 * 2 * kEngineSampleRate, '\0');
    const quint32 bytes = quint32(minutes) * 60 * kEngineSampleRate * 2;
    QByteArray header(44, '\0');
    auto put32 = [&](int at, quint32 v) { qToLittleEndian(v, header.data() + at); };
    auto put16 = [&](int at, quint16 v) { qToLittleEndian(v, header.data() + at); };
    memcpy(header.data(), "RIFF", 4);
    put32(4, 36 + bytes);
    memcpy(header.data() + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 1);
    put32(24, kEngineSampleRate);
    put32(28, kEngineSampleRate * 2);
    put16(32, 2);
    put16(34, 16);
    memcpy(header.data() + 36, "data", 4);
    put32(40, bytes);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(header) != header.size()) return {};
    for (quint32 written = 0; written < bytes;) {
        const auto n = std::min<qint64>(period.size(), bytes - written);
        if (file.write(period.constData(), n) != n) return {};
        written += quint32(n);
    }
    return path;
}

// The child's side: one measurement, printed as "peak_kB base_kB samples_or_chars".
int measure(const QString& what, const QString& wav) {
    const double base = statusKB("VmRSS:");
    qint64 amount = -1;
    if (what == QStringLiteral("read")) {
        // What an engine does with a recording before and between its runs.
        WavReader reader;
        amount = reader.open(wav).isEmpty() ? 0 : -1;
        const auto counting = [&amount](std::vector<float> samples) -> std::optional<QString> {
            amount += qint64(samples.size());
            return QString();
        };
        if (amount == 0 && !transcribeWindows(reader, counting, {}).fileError.isEmpty()) amount = -1;
    } else {
        UserDefaults::standard().set(QStringLiteral("SelectedLanguage"), QStringLiteral("en"));
        UserDefaults::standard().set(QStringLiteral("IsVADEnabled"), false);
        UserDefaults::standard().synchronize();  // the children read the file
        const QDir models(AppPaths::whisperModelsDir());
        QDir().mkpath(models.path());
        QFile::copy(QStringLiteral(QUILLSONG_BENCH_MODELS_DIR "/ggml-tiny.bin"), models.filePath("ggml-tiny.bin"));
        QFile::copy(QStringLiteral(QUILLSONG_TEST_MODELS_DIR "/ggml-silero-test.bin"),
                    models.filePath(VADModelManager::modelFileName()));
        LocalModelLibrary library(UserDefaults::standard(), ModelSelectionSources{});
        library.loadAvailableModels();
        LocalTranscriptionService service(UserDefaults::standard(), &library);
        amount = QCoro::waitFor(service.transcribe(wav, *PredefinedModels::model(QStringLiteral("ggml-tiny")))).size();
    }
    std::printf("%.0f %.0f %lld\n", statusKB("VmHWM:"), base, static_cast<long long>(amount));
    return amount < 0 ? 1 : 0;
}

void runChild(benchmark::State& state, const QString& what, int minutes) {
    const QString wav = longWav(minutes);
    if (wav.isEmpty()) {
        state.SkipWithError("cannot write the long recording");
        return;
    }
    for (auto _ : state) {
        QProcess child;
        QElapsedTimer timer;
        timer.start();
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--measure"), what, wav});
        if (!child.waitForFinished(3600 * 1000) || child.exitCode() != 0) {
            state.SkipWithError("the measurement failed");
            return;
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
        state.counters["peak_MB"] = figures.value(0).toDouble() / 1024.0;
        state.counters["before_MB"] = figures.value(1).toDouble() / 1024.0;
        state.counters["minutes"] = minutes;
    }
}

void EngineReadOfLongFile(benchmark::State& state) {
    runChild(state, QStringLiteral("read"), envMinutes("QUILLSONG_BENCH_LONG_MINUTES", 120));
}
BENCHMARK(EngineReadOfLongFile)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

void WhisperTranscriptionOfLongFile(benchmark::State& state) {
    runChild(state, QStringLiteral("whisper"), envMinutes("QUILLSONG_BENCH_WHISPER_MINUTES", 20));
}
BENCHMARK(WhisperTranscriptionOfLongFile)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && QString::fromLocal8Bit(argv[1]) == ModelFileVerifier::probeArgument())
        return ModelFileVerifier::runProbe(argc, argv);
    qputenv("QT_LOGGING_RULES", "com.quellstone.quillsongmac.*=false");
    const bool child = argc == 4 && QString::fromLocal8Bit(argv[1]) == QStringLiteral("--measure");
    QTemporaryDir home;
    g_home = &home;
    for (const char* variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        qputenv(variable, (home.path() + QLatin1Char('/') + QLatin1String(variable)).toUtf8());
    QCoreApplication app(argc, argv);
    if (child) return measure(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
