#pragma once
#include <QPointer>
#include <functional>
#include <memory>

#include "transcription/transcription_service.h"
#include "dictation/transcription_session.h"

namespace quillsong {

class LocalModelLibrary;
class DataStore;
class LocalTranscriptionService;
class ParakeetTranscriptionService;
class NativeAppleTranscriptionService;
class UserDefaults;
class APIKeyManager;

// Picks the engine for a model's provider. Each registry creates its own services,
// each on first use: the local one over `models` (its files and shared context), the
// cloud one over `store` (the custom models' keys). Either may be none. The engines
// read their settings from `defaults` and their keys from `keys`.
class TranscriptionServiceRegistry {
public:
    TranscriptionServiceRegistry(UserDefaults& defaults, APIKeyManager& keys, LocalModelLibrary* models,
                                 DataStore* store);
    ~TranscriptionServiceRegistry();

    // Replaces a streaming-only model by its batch counterpart, then hands the file
    // to the provider's service; that service's text or error comes back unchanged.
    QCoro::Task<QString> transcribe(QString audioFilePath, TranscriptionModel model, CancellationToken token = {});

    UserDefaults& defaults() const { return m_defaults; }
    APIKeyManager& keys() const { return m_keys; }

    // Waits at most the keychain's bound for the keyring's answer on the model's key
    // (none needed: at once). The error to report when the keyring did not answer.
    QCoro::Task<std::optional<TranscriptionError>> awaitModelKey(TranscriptionModel model);

    LocalTranscriptionService& localTranscriptionService();
    ParakeetTranscriptionService& parakeetTranscriptionService();
    NativeAppleTranscriptionService& nativeAppleTranscriptionService();
    // The cloud service over the store, or the one the installed
    // factory makes (tests put loopback engines there).
    TranscriptionService& cloudTranscriptionService();

    // The models of the real-time table (compared by exact name), while a streaming
    // service is installed; without one no model streams.
    static bool supportsStreaming(const TranscriptionModel& model);
    // The batch model that stands in for a real-time-only model: the first selectable
    // model (catalogue, then `customModels`) with the substitute's name.
    static std::optional<TranscriptionModel> batchFallbackModel(const TranscriptionModel& model,
                                                                const QList<TranscriptionModel>& customModels = {});

    // A session for one dictation: a streaming session with batch fallback for a
    // streaming model, a file session otherwise. `onPartialTranscript` may be called
    // from any thread.
    using PartialTranscriptHandler = std::function<void(const QString&)>;
    std::shared_ptr<TranscriptionSession> makeSession(const TranscriptionModel& model,
                                                      PartialTranscriptHandler onPartialTranscript);

    // Seams filled by the cloud and streaming subsystems at start-up.
    using ServiceFactory = std::function<std::unique_ptr<TranscriptionService>()>;
    static void setCloudServiceFactory(ServiceFactory factory);
    using StreamingServiceFactory =
        std::function<std::shared_ptr<StreamingTranscriptionService>(PartialTranscriptHandler onPartialTranscript)>;
    static void setStreamingServiceFactory(StreamingServiceFactory factory);

private:
    // The substitute of a real-time-only model among the catalogue and the library's custom models.
    std::optional<TranscriptionModel> batchFallback(const TranscriptionModel& model) const;
    TranscriptionService& serviceFor(const TranscriptionModel& model, QString* serviceName = nullptr);

    UserDefaults& m_defaults;
    APIKeyManager& m_keys;
    QPointer<LocalModelLibrary> m_models;
    QPointer<DataStore> m_store;
    std::unique_ptr<LocalTranscriptionService> m_local;
    std::unique_ptr<ParakeetTranscriptionService> m_parakeet;
    std::unique_ptr<NativeAppleTranscriptionService> m_nativeApple;
    std::unique_ptr<TranscriptionService> m_cloud;
};

}  // namespace quillsong
