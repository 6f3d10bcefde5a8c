// Resident memory of the dictation loop over many dictations: the real controller
// records from the default microphone, loads the local model at recording start,
// transcribes, dismisses and frees the model, as the application does for each
// dictation. Reports VmRSS after the 1st, 10th, 60th and last dictation; the goal is
// that the last stays within 20 MB of the first. Needs a sound server: `make bench`
// runs it inside the test rigs (their default microphone is a sine source), or
//   bash tests/support/with-rigs build/release/bench/bench_dictation_memory
//   QUILLSONG_BENCH_DICTATIONS (default 120), QUILLSONG_BENCH_MODEL (default ggml-tiny,
//   from the benchmark models; ggml-base is the other)
#include "dictation/dictation_controller.h"
#include "engines/local_model_library.h"
#include "engines/model_file_verifier.h"
#include "engines/vad_model_manager.h"
#include "model/store/data_store.h"
#include "audio/audio_services.h"
#include "model/credentials/api_key_manager.h"
#include "model/credentials/keychain_service.h"
#include "model/credentials/shell_environment_reader.h"
#include "platform/defaults/user_defaults.h"
#include "platform/paths/app_paths.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

using namespace quillsong;

namespace {

struct NoInsertion : InsertionSink {
    std::optional<AccessibilityTextReader::CursorContext> readCursorContext() override { return std::nullopt; }
    void pasteAtCursor(const QString&, CursorPaster::Clipboard) override {}
    void pressReturn() override {}
};

double residentMB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// Runs the event loop until `done` holds or `timeoutMs` has passed.
template <typename F>
bool spinUntil(F done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

void spinFor(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

QString modelName() {
    const QString name = qEnvironmentVariable("QUILLSONG_BENCH_MODEL");
    return name.isEmpty() ? QStringLiteral("ggml-tiny") : name;
}

void DictationMemory(benchmark::State& state) {
    bool ok = false;
    int total = qEnvironmentVariableIntValue("QUILLSONG_BENCH_DICTATIONS", &ok);
    if (!ok || total < 1) total = 120;
    const QString model = modelName();
    QDir().mkpath(AppPaths::whisperModelsDir());
    const QDir models(AppPaths::whisperModelsDir());
    QFile::copy(QStringLiteral(QUILLSONG_BENCH_MODELS_DIR "/") + model + QStringLiteral(".bin"),
                models.filePath(model + QStringLiteral(".bin")));
    QFile::copy(QStringLiteral(QUILLSONG_TEST_MODELS_DIR "/ggml-silero-test.bin"),
                models.filePath(VADModelManager::modelFileName()));

    auto store = DataStore::open(AppPaths::storeFile());
    NoInsertion insertion;
    LocalModelLibrary library(UserDefaults::standard(), ModelSelectionSources{});
    audio::AudioServices audioServices(UserDefaults::standard());
    APIKeyManager keys(KeychainService::shared(), UserDefaults::standard(), ShellEnvironmentReader::shared());
    DictationController controller({UserDefaults::standard(), keys, audioServices, library}, store.get(), nullptr);
    controller.setInsertionSink(&insertion);
    for (const TranscriptionModel& m : library.allAvailableModels())
        if (m.name() == model) library.setDefaultTranscriptionModel(m);
    if (!library.currentTranscriptionModel() || library.currentTranscriptionModel()->name() != model) {
        state.SkipWithError("the benchmark model is not in the models folder");
        return;
    }
    auto idle = [&] {
        return controller.recordingState() == RecordingState::idle && !controller.isStarting() &&
               !library.isModelLoading();
    };
    for (auto _ : state) {
        state.counters["rss_MB_start"] = residentMB();
        for (int i = 1; i <= total; ++i) {
            QCoro::waitFor(controller.toggleMiniRecorder());
            if (!spinUntil(
                    [&] {
                        return controller.recordingState() == RecordingState::recording && !controller.isStarting();
                    },
                    60000)) {
                state.SkipWithError("the recording did not start (run inside tests/support/with-rigs)");
                return;
            }
            spinFor(1000);  // one second of dictation
            QCoro::waitFor(controller.toggleMiniRecorder());
            if (!spinUntil(idle, 120000)) {
                state.SkipWithError("the dictation did not finish");
                return;
            }
            // A dictation that heard nothing meaningful leaves its recorder open: close it.
            if (controller.isMiniRecorderVisible()) {
                QCoro::waitFor(controller.toggleMiniRecorder());
                spinUntil([&] { return idle() && !controller.isMiniRecorderVisible(); }, 60000);
            }
            spinFor(100);
            if (i == 1 || i == 10 || i == 60 || i == total) {
                const double rss = residentMB();
                state.counters[QStringLiteral("rss_MB_after_%1").arg(i, 3, 10, QLatin1Char('0')).toStdString()] = rss;
                std::fprintf(stderr, "after %d dictations: VmRSS %.1f MB\n", i, rss);
            }
        }
    }
}
BENCHMARK(DictationMemory)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    // This program is also the model files' probe child.
    if (argc > 1 && QString::fromLocal8Bit(argv[1]) == ModelFileVerifier::probeArgument())
        return ModelFileVerifier::runProbe(argc, argv);
    if (!qEnvironmentVariableIsSet("QT_LOGGING_RULES"))
        qputenv("QT_LOGGING_RULES", "com.quellstone.quillsongmac.*=false");
    QTemporaryDir home;
    for (const char* variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        qputenv(variable, (home.path() + QLatin1Char('/') + QLatin1String(variable)).toUtf8());
    QCoreApplication app(argc, argv);
    UserDefaults::standard().set(QStringLiteral("isSoundFeedbackEnabled"), false);
    UserDefaults::standard().set(QStringLiteral("SelectedLanguage"), QStringLiteral("en"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
