#include "engines/whisper_context.h"

#include <QCoroFuture>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>

#include <whisper.h>

#include "engines/engine_memory.h"
#include "engines/model_file_verifier.h"
#include "engines/speech_layout.h"
#include "engines/vad_model_manager.h"
#include "model/settings/settings_keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"
#include "platform/sysinfo/usable_processors.h"

namespace quillsong {

namespace {
const Log& whisperContextLog() {
    static const Log log("WhisperContext");
    return log;
}
std::atomic<int> g_maxThreads{0};
std::atomic<int> g_aborts{0};
std::atomic<int> g_runsStarted{0};
std::atomic<int> g_modelsLoaded{0};
// The last reading of the processors' busy time, for the next thread count.
std::mutex g_readingMutex;
std::optional<sysinfo::ProcessorTimes> g_lastReading;

// The run's token, or the application quitting.
bool abortRequested(void* userData) {
    const bool abort =
        static_cast<const std::atomic<bool>*>(userData)->load(std::memory_order_relaxed) || SerialExecutor::stopping();
    if (abort) ++g_aborts;
    return abort;
}

// The detector's settings for every whisper run.
whisper_vad_params detectorParams() {
    whisper_vad_params vad = whisper_vad_default_params();
    vad.threshold = 0.5f;
    vad.min_speech_duration_ms = 250;
    vad.min_silence_duration_ms = 100;
    vad.max_speech_duration_s = std::numeric_limits<float>::max();
    vad.speech_pad_ms = 30;
    vad.samples_overlap = 0.1f;
    return vad;
}
}  // namespace

WhisperRunSettings WhisperRunSettings::fromDefaults(const UserDefaults& defaults) {
    WhisperRunSettings settings;
    const QString language = defaults.stringValue(settings::selectedLanguage).value_or(QStringLiteral("auto"));
    if (language != QStringLiteral("auto")) settings.language = language;
    settings.vadEnabled = defaults.boolValue(settings::isVADEnabled);
    return settings;
}

WhisperContext::WhisperContext() : m_executor(QStringLiteral("WhisperContext")) {}

WhisperContext::~WhisperContext() {
    // Nobody else holds the context any more, so no call can be running.
    freeOnExecutor();
}

void WhisperContext::freeOnExecutor() {
    if (m_vad) {
        whisper_vad_free(m_vad);
        m_vad = nullptr;
    }
    if (!m_context) return;
    whisper_free(m_context);
    m_context = nullptr;
    returnFreedEngineMemory();
}

int WhisperContext::threadCountFor(int processorCount, double otherBusy, double queuePerProcessor) {
    const int most = std::clamp(processorCount - 2, std::min(2, processorCount), 8);
    const double idle = processorCount - std::max(0.0, otherBusy);
    const int threads = std::clamp(int(std::lround(idle)), 1, most);
    if (threads == 1 && most >= 2 && queuePerProcessor <= kSecondWorkerQueue) return 2;
    return threads;
}

void WhisperContext::setMaxThreads(int maxThreads) { g_maxThreads = maxThreads; }

void WhisperContext::noteMachineLoad() {
    const std::optional<sysinfo::ProcessorTimes> now = sysinfo::processorTimes(sysinfo::affinityProcessors());
    const std::lock_guard lock(g_readingMutex);
    g_lastReading = now;
}

int WhisperContext::runThreadCount() {
    std::optional<double> others;
    {
        const std::optional<sysinfo::ProcessorTimes> now = sysinfo::processorTimes(sysinfo::affinityProcessors());
        const std::lock_guard lock(g_readingMutex);
        if (now && g_lastReading) others = sysinfo::othersBusyProcessors(*g_lastReading, *now);
        if (now) g_lastReading = now;
    }
    // The threads ready to run at this moment, of the whole machine, without the one
    // asking; with no reading to compare with, they stand for the busy time too.
    const double othersReady = double(std::max(sysinfo::runnableThreadCount().value_or(1) - 1, 0));
    if (!others) others = othersReady;
    const double queuePerProcessor = othersReady / std::max(1, sysinfo::onlineProcessorCount());
    int threads = threadCountFor(sysinfo::usableProcessorCount(), *others, queuePerProcessor);
    if (const int cap = g_maxThreads.load(); cap > 0) threads = std::min(threads, cap);
    return threads;
}

int WhisperContext::abortsObserved() { return g_aborts; }

int WhisperContext::runsStarted() { return g_runsStarted; }

int WhisperContext::modelsLoaded() { return g_modelsLoaded; }

QCoro::Task<std::shared_ptr<WhisperContext>> WhisperContext::createContext(QString modelPath, VADModelManager& vad) {
    auto loading = load(modelPath, std::nullopt, QPointer<VADModelManager>(&vad));
    co_return co_await std::move(loading);
}

QCoro::Task<std::shared_ptr<WhisperContext>> WhisperContext::createContext(QString modelPath,
                                                                           std::optional<QString> vadModelPath) {
    auto loading = load(modelPath, vadModelPath, nullptr);
    co_return co_await std::move(loading);
}

QCoro::Task<std::shared_ptr<WhisperContext>> WhisperContext::load(QString modelPath,
                                                                  std::optional<QString> vadModelPath,
                                                                  QPointer<VADModelManager> vad) {
    // The loader trusts its file: nothing unchecked reaches it.
    auto checking = ModelFileVerifier::verify(modelPath, ModelFileKind::whisper);
    if (const std::optional<QString> problem = co_await std::move(checking)) {
        whisperContextLog().error(QStringLiteral("Couldn't load model at %1: %2").arg(modelPath, *problem));
        co_return std::shared_ptr<WhisperContext>();
    }
    prepareEngineAllocator();
    noteMachineLoad();  // the recording that follows shows what the machine can give
    std::shared_ptr<WhisperContext> context(new WhisperContext);
    context->m_modelPath = modelPath;
    WhisperContext* raw = context.get();
    QFuture<bool> loading = raw->m_executor.submit([raw, modelPath] {
        whisper_context_params params = whisper_context_default_params();
        params.flash_attn = true;
        whisperContextLog().info(QStringLiteral("Flash attention enabled"));
        raw->m_context = whisper_init_from_file_with_params(modelPath.toUtf8().constData(), params);
        if (raw->m_context) ++g_modelsLoaded;
        return raw->m_context != nullptr;
    });
    // (Futures are awaited in statements of their own: GCC 12 mishandles temporaries
    // with destructors inside a co_await expression.)
    const bool loaded = co_await loading;
    if (!loaded) {
        whisperContextLog().error(QStringLiteral("Couldn't load model at %1").arg(modelPath));
        co_return std::shared_ptr<WhisperContext>();
    }
    if (!vadModelPath && vad) vadModelPath = vad->getModelPath();
    if (vadModelPath) {
        auto checkingVad = ModelFileVerifier::verify(*vadModelPath, ModelFileKind::vad);
        if (const std::optional<QString> problem = co_await std::move(checkingVad)) {
            whisperContextLog().error(QStringLiteral("Transcribing without VAD: the VAD model at %1 is unusable: %2")
                                          .arg(*vadModelPath, *problem));
            vadModelPath.reset();
        }
    }
    // The detector is made now when runs will want it (a path the caller gave, or
    // detection on); otherwise at the first run with detection on, so that a context
    // whose runs never detect does not hold the detector's buffers (a few megabytes).
    const bool detectorNow = !vad || vad->detectionEnabled();
    if (vadModelPath && detectorNow) {
        const QString path = *vadModelPath;
        QFuture<bool> creating = raw->m_executor.submit([raw, path] { return raw->createDetectorOnExecutor(path); });
        const bool created = co_await creating;
        if (!created) {
            whisperContextLog().error(
                QStringLiteral("Transcribing without VAD: couldn't start the voice detector from %1").arg(path));
            vadModelPath.reset();
        }
    }
    context->m_vadModelPath = vadModelPath;
    if (vadModelPath) whisperContextLog().info(QStringLiteral("VAD model loaded from bundle resources"));
    co_return context;
}

bool WhisperContext::createDetectorOnExecutor(const QString& path) {
    whisper_vad_context_params params = whisper_vad_default_context_params();
    params.n_threads = 1;
    params.use_gpu = false;
    m_vad = whisper_vad_init_from_file_with_params(path.toUtf8().constData(), params);
    return m_vad != nullptr;
}

bool WhisperContext::runOnExecutor(const std::vector<float>& samples, const WhisperRunSettings& settings,
                                   const CancellationToken& token) {
    if (!m_context) return false;
    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    params.n_threads = runThreadCount();
    params.offset_ms = 0;
    params.translate = false;
    params.no_context = true;
    params.single_segment = false;
    params.print_special = false;
    params.print_progress = false;
    // The dictated text must not go to stdout or the journal.
    params.print_realtime = false;
    params.print_timestamps = false;

    const QByteArray languageCString = settings.language ? settings.language->toUtf8() : QByteArray();
    params.language = settings.language ? languageCString.constData() : nullptr;
    const QByteArray promptCString = m_prompt ? m_prompt->toUtf8() : QByteArray();
    params.initial_prompt = m_prompt ? promptCString.constData() : nullptr;
    params.temperature = 0.2f;

    // The detector runs here rather than inside whisper_full, which would start it on
    // threads of its own choosing.
    params.vad = false;
    params.abort_callback = abortRequested;
    params.abort_callback_user_data = const_cast<std::atomic<bool>*>(token.flag());

    m_lastRunHadNoSpeech = false;
    whisper_reset_timings(m_context);
    if (samples.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return false;
    if (token.isCancelled()) return false;
    ++g_runsStarted;
    whisperContextLog().notice(
        QStringLiteral("Running whisper over %1 s of audio").arg(double(samples.size()) / WHISPER_SAMPLE_RATE));
    if (settings.vadEnabled && !m_vad && m_vadModelPath && !m_detectorFailed &&
        !createDetectorOnExecutor(*m_vadModelPath)) {
        m_detectorFailed = true;
        whisperContextLog().error(
            QStringLiteral("Transcribing without VAD: couldn't start the voice detector from %1").arg(*m_vadModelPath));
    }
    const bool vad = settings.vadEnabled && m_vad;
    std::optional<std::vector<float>> speech;
    if (vad) {
        speech = speechOnExecutor(samples);
        if (!speech) {
            whisperContextLog().error(QStringLiteral("Failed to run the voice detector"));
            return false;
        }
        if (token.isCancelled()) return false;
        if (speech->empty()) {
            m_lastRunHadNoSpeech = true;
            return true;
        }
    }
    const std::vector<float>& input = speech ? *speech : samples;
    const int result = whisper_full(m_context, params, input.data(), static_cast<int>(input.size()));
    if (result != 0 && !token.isCancelled())
        whisperContextLog().error(
            QStringLiteral("Failed to run whisper_full. VAD enabled: %1").arg(vad ? "true" : "false"));
    return result == 0 && !token.isCancelled();
}

std::optional<std::vector<float>> WhisperContext::speechOnExecutor(const std::vector<float>& samples) {
    if (samples.empty()) return std::vector<float>();
    const whisper_vad_params params = detectorParams();
    whisper_vad_segments* segments =
        whisper_vad_segments_from_samples(m_vad, params, samples.data(), static_cast<int>(samples.size()));
    if (!segments) return std::nullopt;
    std::vector<SpeechSpan> spans(static_cast<size_t>(whisper_vad_segments_n_segments(segments)));
    for (size_t i = 0; i < spans.size(); ++i)
        spans[i] = {whisper_vad_segments_get_segment_t0(segments, int(i)),
                    whisper_vad_segments_get_segment_t1(segments, int(i))};
    whisper_vad_free_segments(segments);
    return speechOnlySamples(samples, spans, params.samples_overlap);
}

QString WhisperContext::textOnExecutor() const {
    if (!m_context || m_lastRunHadNoSpeech) return {};
    QByteArray text;
    const int segments = whisper_full_n_segments(m_context);
    for (int i = 0; i < segments; ++i) text += whisper_full_get_segment_text(m_context, i);
    return QString::fromUtf8(text);
}

QCoro::Task<bool> WhisperContext::fullTranscribe(std::vector<float> samples, CancellationToken token,
                                                 WhisperRunSettings settings) {
    QFuture<bool> run = m_executor.submit(
        [this, samples = std::move(samples), settings, token] { return runOnExecutor(samples, settings, token); });
    co_return co_await run;
}

QCoro::Task<QString> WhisperContext::getTranscription() {
    QFuture<QString> text = m_executor.submit([this] { return textOnExecutor(); });
    co_return co_await text;
}

QCoro::Task<std::optional<QString>> WhisperContext::transcribe(std::vector<float> samples,
                                                               std::optional<QString> prompt, CancellationToken token,
                                                               WhisperRunSettings settings) {
    QFuture<std::optional<QString>> run =
        m_executor.submit([this, samples = std::move(samples), prompt, settings, token]() -> std::optional<QString> {
            m_prompt = prompt;
            if (!runOnExecutor(samples, settings, token)) return std::nullopt;
            return textOnExecutor();
        });
    co_return co_await run;
}

QCoro::Task<WindowedTranscript> WhisperContext::transcribeFile(QString path, std::optional<QString> prompt,
                                                               WhisperRunSettings settings, CancellationToken token) {
    QFuture<WindowedTranscript> run = m_executor.submit([this, path, prompt, settings, token] {
        WavReader reader;
        WindowedTranscript transcript;
        transcript.fileError = reader.open(path);
        if (!transcript.fileError.isEmpty()) return transcript;
        m_prompt = prompt;
        return transcribeWindows(
            reader,
            [&](std::vector<float> samples) -> std::optional<QString> {
                if (!runOnExecutor(samples, settings, token)) return std::nullopt;
                return textOnExecutor();
            },
            token);
    });
    co_return co_await run;
}

QCoro::Task<void> WhisperContext::setPrompt(std::optional<QString> prompt) {
    QFuture<void> done = m_executor.submit([this, prompt] { m_prompt = prompt; });
    co_await done;
}

QCoro::Task<void> WhisperContext::releaseResources() {
    QFuture<void> done = m_executor.submit([this] { freeOnExecutor(); });
    co_await done;
}

QCoro::Task<bool> WhisperContext::isLoaded() {
    QFuture<bool> loaded = m_executor.submit([this] { return m_context != nullptr; });
    co_return co_await loaded;
}

}  // namespace quillsong
