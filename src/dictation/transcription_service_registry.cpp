/*
 * Maps a transcription model to the engine that handles its provider, and swaps real-time models
 * for batch ones where a file is to be transcribed. A dictation enters through makeSession, which
 * pairs a streaming service with a batch engine or settles for a file session; transcribe takes a
 * finished file straight to an engine. Both resolve the engine through serviceFor, which creates
 * it on first use and keeps it in this registry. The two factories are shared by the whole
 * process, so the cloud one has to be installed before a registry first needs its cloud service.
 */
#include "dictation/transcription_service_registry.h"

#include "cloud/cloud_transcription_service.h"
#include "engines/local_model_library.h"
#include "engines/local_transcription_service.h"
#include "engines/native_apple_transcription_service.h"
#include "engines/parakeet_transcription_service.h"
#include "model/catalog/predefined_models.h"
#include "model/credentials/api_key_manager.h"
#include "model/credentials/keychain_service.h"
#include "model/model_provider.h"
#include "model/store/data_store.h"
#include "platform/log/log.h"

namespace quillsong {

namespace {
const Log& transcriptionServiceRegistryLog() {
    static const Log log("TranscriptionServiceRegistry");
    return log;
}
// A function-local static, so it exists by the first call whatever the start-up order. It stays an
// empty std::function, which tests false, until a factory is installed.
TranscriptionServiceRegistry::ServiceFactory& cloudFactory() {
    static TranscriptionServiceRegistry::ServiceFactory factory;
    return factory;
}
TranscriptionServiceRegistry::StreamingServiceFactory& streamingFactory() {
    static TranscriptionServiceRegistry::StreamingServiceFactory factory;
    return factory;
}
}  // namespace

TranscriptionServiceRegistry::TranscriptionServiceRegistry(UserDefaults& defaults, APIKeyManager& keys,
                                                           LocalModelLibrary* models, DataStore* store)
    : m_defaults(defaults), m_keys(keys), m_models(models), m_store(store) {}

// Defined here because the header only forward-declares the engine classes, and destroying a
// unique_ptr needs the complete type.
TranscriptionServiceRegistry::~TranscriptionServiceRegistry() = default;

// A registry that has already created its cloud service keeps that one; the new factory reaches
// only registries that have yet to create theirs.
void TranscriptionServiceRegistry::setCloudServiceFactory(ServiceFactory factory) {
    cloudFactory() = std::move(factory);
}
// Takes effect at the next makeSession in any registry, since streaming services are not cached.
// An empty factory switches streaming off.
void TranscriptionServiceRegistry::setStreamingServiceFactory(StreamingServiceFactory factory) {
    streamingFactory() = std::move(factory);
}

bool TranscriptionServiceRegistry::supportsStreaming(const TranscriptionModel& model) {
    if (!streamingFactory()) return false;
    const QString name = model.name();
    // Provider and name must both match: "nova-3" under another provider does not stream.
    switch (model.provider()) {
    case ModelProvider::elevenLabs: return name == QStringLiteral("scribe_v2");
    case ModelProvider::deepgram: return name == QStringLiteral("nova-3") || name == QStringLiteral("nova-3-medical");
    case ModelProvider::mistral: return name == QStringLiteral("voxtral-mini-transcribe-realtime-2602");
    case ModelProvider::soniox: return name == QStringLiteral("stt-rt-v4");
    default: return false;
    }
}

std::optional<TranscriptionModel> TranscriptionServiceRegistry::batchFallbackModel(
    const TranscriptionModel& model, const QList<TranscriptionModel>& customModels) {
    // Two real-time names have a batch counterpart here. The other streaming models, such as
    // "scribe_v2" and "nova-3", give nullopt, and callers then send the same model to the batch
    // engine.
    QString substitute;
    if (model.provider() == ModelProvider::soniox && model.name() == QStringLiteral("stt-rt-v4"))
        substitute = QStringLiteral("stt-async-v4");
    else if (model.provider() == ModelProvider::mistral &&
             model.name() == QStringLiteral("voxtral-mini-transcribe-realtime-2602"))
        substitute = QStringLiteral("voxtral-mini-latest");
    else return std::nullopt;
    // Only the name is compared, and the catalogue comes first, so it wins over a custom model of
    // the same name. If neither list has the name, the caller keeps its original model.
    for (const TranscriptionModel& candidate : PredefinedModels::models())
        if (candidate.name() == substitute) return candidate;
    for (const TranscriptionModel& candidate : customModels)
        if (candidate.name() == substitute) return candidate;
    return std::nullopt;
}

// The QPointer turns null once the library is destroyed; from then on only the catalogue is
// searched.
std::optional<TranscriptionModel> TranscriptionServiceRegistry::batchFallback(const TranscriptionModel& model) const {
    return batchFallbackModel(model, m_models ? m_models->customModels() : QList<TranscriptionModel>());
}

std::shared_ptr<TranscriptionSession> TranscriptionServiceRegistry::makeSession(
    const TranscriptionModel& model, PartialTranscriptHandler onPartialTranscript) {
    if (supportsStreaming(model)) {
        // A factory may return null; the model then drops through to the file session below, just
        // as one that cannot stream.
        if (auto streaming = streamingFactory()(std::move(onPartialTranscript)))
            return std::make_shared<StreamingTranscriptionSession>(std::move(streaming), serviceFor(model),
                                                                   batchFallback(model));
    }
    const std::optional<TranscriptionModel> substitute = batchFallback(model);
    // The substitute picks the engine and is also handed to the session, because prepare will
    // still be called with the real-time model. For "stt-rt-v4" the session then sends
    // "stt-async-v4".
    return std::make_shared<FileTranscriptionSession>(serviceFor(substitute.value_or(model)), substitute);
}

// The reference stays valid as long as this registry, which never replaces a service once made.
// Sessions hold such references, so they must not outlive the registry.
TranscriptionService& TranscriptionServiceRegistry::serviceFor(const TranscriptionModel& model, QString* serviceName) {
    auto named = [serviceName](const char* name) {
        if (serviceName) *serviceName = QString::fromLatin1(name);
    };
    switch (model.provider()) {
    case ModelProvider::local: named("LocalTranscriptionService"); return localTranscriptionService();
    case ModelProvider::parakeet: named("ParakeetTranscriptionService"); return parakeetTranscriptionService();
    case ModelProvider::nativeApple: named("NativeAppleTranscriptionService"); return nativeAppleTranscriptionService();
    // Providers without an engine of their own, custom cloud models included, end up here.
    default: named("CloudTranscriptionService"); return cloudTranscriptionService();
    }
}

LocalTranscriptionService& TranscriptionServiceRegistry::localTranscriptionService() {
    if (!m_local) m_local = std::make_unique<LocalTranscriptionService>(m_defaults, m_models.data());
    return *m_local;
}

ParakeetTranscriptionService& TranscriptionServiceRegistry::parakeetTranscriptionService() {
    // The voice activity detector belongs to the library; without a library the service is created
    // with a null pointer.
    if (!m_parakeet)
        m_parakeet = std::make_unique<ParakeetTranscriptionService>(m_defaults, m_models ? &m_models->vad() : nullptr);
    return *m_parakeet;
}

NativeAppleTranscriptionService& TranscriptionServiceRegistry::nativeAppleTranscriptionService() {
    if (!m_nativeApple) m_nativeApple = std::make_unique<NativeAppleTranscriptionService>();
    return *m_nativeApple;
}

TranscriptionService& TranscriptionServiceRegistry::cloudTranscriptionService() {
    if (!m_cloud) {
        // The factory is consulted once, at first use; its result is kept for later calls.
        if (cloudFactory()) m_cloud = cloudFactory()();
        else
            m_cloud =
                std::make_unique<CloudTranscriptionService>(cloud::ClientServices{m_defaults, m_keys}, m_store.data());
    }
    return *m_cloud;
}

QCoro::Task<std::optional<TranscriptionError>> TranscriptionServiceRegistry::awaitModelKey(TranscriptionModel model) {
    // Waits for the key of the model that will really be sent, making the same swap as transcribe.
    if (auto substitute = batchFallback(model)) model = *substitute;
    const auto bound = KeychainService::operationTimeout();
    // Starts true so that a model that needs no key skips both waits and reports no error.
    bool answered = true;
    // A custom model's key is looked up by the model's id, so this test has to precede the lookup
    // by provider name.
    if (const CustomCloudModel* custom = model.as<CustomCloudModel>()) {
        auto waiting = m_keys.waitForCustomModelKey(custom->id, bound);
        answered = co_await std::move(waiting);
    } else if (const std::optional<QString> name = apiKeyProviderName(model.provider())) {
        auto waiting = m_keys.waitForKey(*name, bound);
        answered = co_await std::move(waiting);
    }
    // The timeout is returned as a value, not thrown, leaving the caller to decide how to report
    // it.
    if (answered) co_return std::nullopt;
    co_return TranscriptionError(
        QStringLiteral("Keyring"), 1,
        QStringLiteral("The keyring did not answer, so the API key for %1 could not be read.").arg(model.displayName()),
        QStringLiteral("Unlock the keyring or try again in a moment."));
}

QCoro::Task<QString> TranscriptionServiceRegistry::transcribe(QString audioFilePath, TranscriptionModel model,
                                                              CancellationToken token) {
    // Must precede serviceFor so that engine and model agree. Applying it to a model that was
    // already swapped changes nothing, as "stt-async-v4" matches neither real-time name.
    if (auto substitute = batchFallback(model)) model = *substitute;
    QString serviceName;
    TranscriptionService* service = &serviceFor(model, &serviceName);
    transcriptionServiceRegistryLog().debug(
        QStringLiteral("Transcribing with %1 using %2").arg(model.displayName(), serviceName));
    auto running = service->transcribe(audioFilePath, model, token);
    co_return co_await std::move(running);
}

}  // namespace quillsong
