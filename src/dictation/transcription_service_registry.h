#pragma once
#include <QPointer>
#include <functional>
#include <memory>

#include "dictation/transcription_service.h"

namespace quillsong {

class WhisperState;
class LocalTranscriptionService;
class ParakeetTranscriptionService;
class NativeAppleTranscriptionService;

// Picks the engine for a model's provider. Each registry creates its own services,
// each on first use.
class TranscriptionServiceRegistry {
public:
    TranscriptionServiceRegistry(WhisperState* controller, QString modelsDirectory);
    ~TranscriptionServiceRegistry();

    // Replaces a streaming-only model by its batch counterpart, then hands the file
    // to the provider's service; that service's text or error comes back unchanged.
    QCoro::Task<QString> transcribe(QString audioFilePath, TranscriptionModel model, CancellationToken token = {});

    LocalTranscriptionService& localTranscriptionService();
    ParakeetTranscriptionService& parakeetTranscriptionService();
    NativeAppleTranscriptionService& nativeAppleTranscriptionService();
    // The cloud service of the cloud subsystem; throws when none was installed.
    TranscriptionService& cloudTranscriptionService();

    // Seams filled by the cloud and streaming subsystems at start-up.
    using ServiceFactory = std::function<std::unique_ptr<TranscriptionService>()>;
    static void setCloudServiceFactory(ServiceFactory factory);
    using BatchModelResolver = std::function<TranscriptionModel(const TranscriptionModel&)>;
    static void setBatchModelResolver(BatchModelResolver resolver);

private:
    QPointer<WhisperState> m_controller;
    QString m_modelsDirectory;
    std::unique_ptr<LocalTranscriptionService> m_local;
    std::unique_ptr<ParakeetTranscriptionService> m_parakeet;
    std::unique_ptr<NativeAppleTranscriptionService> m_nativeApple;
    std::unique_ptr<TranscriptionService> m_cloud;
};

}  // namespace quillsong
