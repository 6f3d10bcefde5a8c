#include "engines/parakeet_transcription_service.h"

#include <QCoroFuture>
#include <QPromise>
#include <QThread>
#include <utility>

#include <parakeet.h>
#include <whisper.h>

#include "engines/model_file_verifier.h"
#include "engines/vad_model_manager.h"
#include "engines/audio_windows.h"
#include "engines/engine_memory.h"
#include "engines/whisper_context.h"
#include "model/settings/settings_keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"

namespace quillsong {

namespace {
const Log& parakeetTranscriptionServiceLog() {
    static const Log log("ParakeetTranscriptionService", "com.quellstone.quillsongmac.parakeet");
    return log;
}

int threadCount() { return WhisperContext::runThreadCount(); }
// Recordings from 20 s on are cut to their speech when the voice detector is on.
constexpr qint64 kVadMinSamples = 20 * kEngineSampleRate;

// The run's token, or the application quitting.
bool abortRequested(void* userData) {
    return static_cast<const std::atomic<bool>*>(userData)->load(std::memory_order_relaxed) ||
           SerialExecutor::stopping();
}
}  // namespace

TranscriptionError toTranscriptionError(ParakeetError error, const QString& detail) {
    QString text;
    switch (error) {
    case ParakeetError::notInitialized: text = QStringLiteral("The Parakeet recognizer is not initialized."); break;
    case ParakeetError::invalidAudio:
        text = QStringLiteral("Invalid audio data provided. Must be at least 1 second of 16kHz audio.");
        break;
    case ParakeetError::modelLoadFailed: text = QStringLiteral("The Parakeet model could not be loaded."); break;
    case ParakeetError::recognitionFailed: text = QStringLiteral("Parakeet recognition failed."); break;
    }
    Q_UNUSED(detail);
    return TranscriptionError(kParakeetErrorDomain, static_cast<int>(error), text);
}

struct ParakeetTranscriptionService::ModelSet {
    ParakeetVersion version;
    parakeet_context* context = nullptr;
    ~ModelSet() {
        if (!context) return;
        parakeet_free(context);
        returnFreedEngineMemory();
    }
};

struct ParakeetTranscriptionService::Recognizer {
    std::shared_ptr<ModelSet> models;
    parakeet_state* state = nullptr;
    ~Recognizer() {
        if (!state) return;
        parakeet_free_state(state);
        returnFreedEngineMemory();
    }
};

struct ParakeetTranscriptionService::VadDetector {
    whisper_vad_context* context = nullptr;
    ~VadDetector() {
        if (context) whisper_vad_free(context);
    }
};

ParakeetTranscriptionService::ParakeetTranscriptionService(const UserDefaults& defaults, VADModelManager* vad)
    : m_defaults(defaults),
      m_vadModels(vad),
      m_executor(std::make_unique<SerialExecutor>(QStringLiteral("Parakeet"))) {}

ParakeetTranscriptionService::~ParakeetTranscriptionService() {
    // Let queued jobs finish before the objects they use go away.
    m_executor.reset();
}

std::optional<ParakeetVersion> ParakeetTranscriptionService::cachedVersion() const {
    if (!m_cachedModels) return std::nullopt;
    return m_cachedModels->version;
}

void ParakeetTranscriptionService::padShortAudio(std::vector<float>& samples) {
    if (samples.size() + kEngineSampleRate <= 240000) samples.resize(samples.size() + kEngineSampleRate, 0.0f);
}

QCoro::Task<std::shared_ptr<ParakeetTranscriptionService::ModelSet>> ParakeetTranscriptionService::ensureModelsLoaded(
    ParakeetVersion version) {
    if (m_cachedModels && m_cachedModels->version == version) co_return m_cachedModels;
    if (m_loadingTask && m_loadingTask->first == version) {
        QFuture<LoadResult> shared = m_loadingTask->second;
        const LoadResult result = co_await shared;
        if (!result.models) throw toTranscriptionError(ParakeetError::modelLoadFailed, result.error);
        co_return result.models;
    }
    const QString path = parakeetModelPath(version);
    // In flight from here on, through the file check: a second caller joins this load.
    prepareEngineAllocator();
    QPromise<LoadResult> loading;
    loading.start();
    m_loadingTask = std::make_pair(version, loading.future());
    ++m_diskLoads;
    auto checking = ModelFileVerifier::verify(path, ModelFileKind::parakeet);
    LoadResult result;
    if (std::optional<QString> problem = co_await std::move(checking)) {
        result.error = *problem;
    } else {
        QFuture<LoadResult> reading = m_executor->submit([version, path]() -> LoadResult {
            parakeet_context_params params = parakeet_context_default_params();
            params.use_gpu = false;
            parakeet_context* context = parakeet_init_from_file_with_params_no_state(path.toUtf8().constData(), params);
            if (!context) return {nullptr, QStringLiteral("cannot load %1").arg(path)};
            auto models = std::make_shared<ModelSet>();
            models->version = version;
            models->context = context;
            return {models, {}};
        });
        result = co_await reading;
    }
    loading.addResult(result);
    loading.finish();
    if (m_loadingTask && m_loadingTask->first == version) m_loadingTask.reset();
    if (!result.models) {
        parakeetTranscriptionServiceLog().error(QStringLiteral("Parakeet model load failed: %1").arg(result.error));
        throw toTranscriptionError(ParakeetError::modelLoadFailed, result.error);
    }
    dropOnExecutor(std::exchange(m_cachedModels, result.models));  // the other version's set
    co_return result.models;
}

QCoro::Task<void> ParakeetTranscriptionService::loadModel(ParakeetVersion version) {
    if (m_recognizer && m_activeVersion == version) co_return;
    cleanup();
    std::shared_ptr<ModelSet> models = co_await ensureModelsLoaded(version);
    QFuture<std::shared_ptr<Recognizer>> creating = m_executor->submit([models]() -> std::shared_ptr<Recognizer> {
        parakeet_state* state = parakeet_init_state(models->context);
        if (!state) return nullptr;
        auto r = std::make_shared<Recognizer>();
        r->models = models;
        r->state = state;
        return r;
    });
    auto recognizer = co_await creating;
    if (!recognizer) throw toTranscriptionError(ParakeetError::modelLoadFailed);
    m_recognizer = recognizer;
    m_activeVersion = version;
}

void ParakeetTranscriptionService::cleanup() {
    // A recognition still running keeps its own reference; the memory goes when it ends.
    dropOnExecutor(std::exchange(m_recognizer, nullptr));
    dropOnExecutor(std::exchange(m_vad, nullptr));
    m_activeVersion.reset();
}

void ParakeetTranscriptionService::dropOnExecutor(std::shared_ptr<void> held) {
    // Handing an engine's buffers back to the system takes milliseconds the calling
    // (GUI) thread need not wait; and what is made next on the executor is made after
    // the old has gone.
    if (held) m_executor->submit([held = std::move(held)]() mutable { held.reset(); });
}

QCoro::Task<QString> ParakeetTranscriptionService::transcribe(QString audioFilePath, TranscriptionModel model,
                                                              CancellationToken token) {
    const ParakeetVersion version = parakeetVersion(model.name());
    co_await loadModel(version);
    if (token.isCancelled()) throw TranscriptionError::cancelled();
    std::shared_ptr<Recognizer> recognizer = m_recognizer;  // held for the whole run
    if (!recognizer) throw toTranscriptionError(ParakeetError::notInitialized);

    auto reader = std::make_shared<WavReader>();
    QFuture<QString> opening = runInPool([reader, audioFilePath] { return reader->open(audioFilePath); });
    const QString problem = co_await opening;
    if (!problem.isEmpty() || reader->sampleCount() == 0) throw toTranscriptionError(ParakeetError::invalidAudio);
    std::shared_ptr<VadDetector> detector;
    if (reader->sampleCount() >= kVadMinSamples && m_defaults.boolValue(settings::isVADEnabled)) {
        auto preparing = voiceDetector();
        detector = co_await std::move(preparing);
    }
    if (token.isCancelled()) throw TranscriptionError::cancelled();
    // Long files go window by window, each as a recording of its own.
    QFuture<WindowedTranscript> running = m_executor->submit([reader, recognizer, detector, token] {
        return transcribeWindows(
            *reader,
            [&](std::vector<float> samples) {
                return recognizeOnExecutor(*recognizer, detector.get(), std::move(samples), token);
            },
            token);
    });
    const WindowedTranscript transcript = co_await running;
    if (!transcript.fileError.isEmpty()) throw toTranscriptionError(ParakeetError::invalidAudio);
    if (token.isCancelled()) throw TranscriptionError::cancelled();
    if (!transcript.text) throw toTranscriptionError(ParakeetError::recognitionFailed);
    co_return *transcript.text;
}

QCoro::Task<std::shared_ptr<ParakeetTranscriptionService::VadDetector>> ParakeetTranscriptionService::voiceDetector() {
    if (m_vad) co_return m_vad;
    std::optional<QString> vadPath = m_vadModels ? m_vadModels->getModelPath() : std::nullopt;
    std::shared_ptr<VadDetector> detector;
    if (vadPath) {
        auto checkingVad = ModelFileVerifier::verify(*vadPath, ModelFileKind::vad);
        if (const std::optional<QString> problem = co_await std::move(checkingVad)) vadPath.reset();
    }
    if (vadPath) {
        const QString path = *vadPath;
        QFuture<std::shared_ptr<VadDetector>> creating = m_executor->submit([path]() -> std::shared_ptr<VadDetector> {
            whisper_vad_context_params params = whisper_vad_default_context_params();
            // One thread: the detector runs a tiny network per 32 ms chunk, where more
            // threads only add their barriers (on a loaded machine a 20 s recording
            // took minutes with four).
            params.n_threads = 1;
            params.use_gpu = false;
            whisper_vad_context* context = whisper_vad_init_from_file_with_params(path.toUtf8().constData(), params);
            if (!context) return nullptr;
            auto d = std::make_shared<VadDetector>();
            d->context = context;
            return d;
        });
        detector = co_await creating;
    }
    if (detector) m_vad = detector;
    else
        parakeetTranscriptionServiceLog().notice(QStringLiteral("VAD init failed; falling back to full audio: %1")
                                                     .arg(vadPath ? QStringLiteral("the VAD model could not be loaded")
                                                                  : QStringLiteral("the VAD model is not available")));
    co_return detector;
}

std::optional<QString> ParakeetTranscriptionService::recognizeOnExecutor(Recognizer& recognizer, VadDetector* vad,
                                                                         std::vector<float> samples,
                                                                         const CancellationToken& token) {
    if (vad && qint64(samples.size()) >= kVadMinSamples) {
        whisper_vad_params params = whisper_vad_default_params();
        params.threshold = 0.7f;
        params.min_speech_duration_ms = 150;
        params.min_silence_duration_ms = 750;
        params.max_speech_duration_s = 14.0f;
        params.speech_pad_ms = 100;
        params.samples_overlap = 0.0f;
        whisper_vad_segments* segments =
            whisper_vad_segments_from_samples(vad->context, params, samples.data(), static_cast<int>(samples.size()));
        if (!segments) {
            parakeetTranscriptionServiceLog().notice(QStringLiteral("VAD segmentation failed; using full audio: %1")
                                                         .arg(QStringLiteral("speech detection failed")));
        } else {
            std::vector<float> speech;
            const int n = whisper_vad_segments_n_segments(segments);
            for (int i = 0; i < n; ++i) {
                // Segment bounds are in centiseconds.
                const auto from = static_cast<size_t>(whisper_vad_segments_get_segment_t0(segments, i) * 160.0f);
                const auto to = std::min(
                    samples.size(), static_cast<size_t>(whisper_vad_segments_get_segment_t1(segments, i) * 160.0f));
                if (from < to) speech.insert(speech.end(), samples.begin() + from, samples.begin() + to);
            }
            whisper_vad_free_segments(segments);
            parakeetTranscriptionServiceLog().notice(QStringLiteral("VAD kept %1 of %2 samples in %3 segments")
                                                         .arg(speech.size())
                                                         .arg(samples.size())
                                                         .arg(n));
            if (!speech.empty()) samples = std::move(speech);
        }
    }
    padShortAudio(samples);
    if (token.isCancelled()) return std::nullopt;

    parakeet_full_params params = parakeet_full_default_params(PARAKEET_SAMPLING_GREEDY);
    params.n_threads = threadCount();
    params.abort_callback = abortRequested;
    params.abort_callback_user_data = const_cast<std::atomic<bool>*>(token.flag());
    const int rc = parakeet_full_with_state(recognizer.models->context, recognizer.state, params, samples.data(),
                                            static_cast<int>(samples.size()));
    if (rc != 0) return std::nullopt;
    QString joined;
    const int n = parakeet_full_n_segments_from_state(recognizer.state);
    for (int i = 0; i < n; ++i)
        appendTranscript(joined, QString::fromUtf8(parakeet_full_get_segment_text_from_state(recognizer.state, i)));
    return joined;
}

}  // namespace quillsong
