#include "dictation/transcription_service_registry.h"

#include "dictation/whisper_state.h"
#include "engines/local_transcription_service.h"
#include "engines/native_apple_transcription_service.h"
#include "engines/parakeet_transcription_service.h"
#include "platform/log/log.h"

namespace quillsong {

namespace {
const Log& logger() {
    static const Log log("TranscriptionServiceRegistry");
    return log;
}
TranscriptionServiceRegistry::ServiceFactory& cloudFactory() {
    static TranscriptionServiceRegistry::ServiceFactory factory;
    return factory;
}
TranscriptionServiceRegistry::BatchModelResolver& batchResolver() {
    static TranscriptionServiceRegistry::BatchModelResolver resolver;
    return resolver;
}
}  // namespace

TranscriptionServiceRegistry::TranscriptionServiceRegistry(WhisperState* controller, QString modelsDirectory)
    : m_controller(controller), m_modelsDirectory(std::move(modelsDirectory)) {}

TranscriptionServiceRegistry::~TranscriptionServiceRegistry() = default;

void TranscriptionServiceRegistry::setCloudServiceFactory(ServiceFactory factory) { cloudFactory() = std::move(factory); }
void TranscriptionServiceRegistry::setBatchModelResolver(BatchModelResolver resolver) {
    batchResolver() = std::move(resolver);
}

LocalTranscriptionService& TranscriptionServiceRegistry::localTranscriptionService() {
    if (!m_local) m_local = std::make_unique<LocalTranscriptionService>(m_modelsDirectory, m_controller.data());
    return *m_local;
}

ParakeetTranscriptionService& TranscriptionServiceRegistry::parakeetTranscriptionService() {
    if (!m_parakeet) m_parakeet = std::make_unique<ParakeetTranscriptionService>();
    return *m_parakeet;
}

NativeAppleTranscriptionService& TranscriptionServiceRegistry::nativeAppleTranscriptionService() {
    if (!m_nativeApple) m_nativeApple = std::make_unique<NativeAppleTranscriptionService>();
    return *m_nativeApple;
}

TranscriptionService& TranscriptionServiceRegistry::cloudTranscriptionService() {
    if (!m_cloud && cloudFactory()) m_cloud = cloudFactory()();
    if (!m_cloud)
        throw TranscriptionError(QStringLiteral("TranscriptionServiceRegistry"), 1,
                                 QStringLiteral("Cloud transcription is not available."));
    return *m_cloud;
}

QCoro::Task<QString> TranscriptionServiceRegistry::transcribe(QString audioFilePath, TranscriptionModel model,
                                                              CancellationToken token) {
    if (batchResolver()) model = batchResolver()(model);
    TranscriptionService* service = nullptr;
    QString serviceName;
    switch (model.provider()) {
    case ModelProvider::local:
        service = &localTranscriptionService();
        serviceName = QStringLiteral("LocalTranscriptionService");
        break;
    case ModelProvider::parakeet:
        service = &parakeetTranscriptionService();
        serviceName = QStringLiteral("ParakeetTranscriptionService");
        break;
    case ModelProvider::nativeApple:
        service = &nativeAppleTranscriptionService();
        serviceName = QStringLiteral("NativeAppleTranscriptionService");
        break;
    default:
        service = &cloudTranscriptionService();
        serviceName = QStringLiteral("CloudTranscriptionService");
        break;
    }
    logger().debug(QStringLiteral("Transcribing with %1 using %2").arg(model.displayName(), serviceName));
    co_return co_await service->transcribe(audioFilePath, model, token);
}

}  // namespace quillsong
