#pragma once
#include "cloud/cloud_client_services.h"
#include "transcription/transcription_service.h"
#include "model/catalog/transcription_model.h"
#include "platform/async/cancellation.h"

#include <QCoroTask>
#include <QString>

#include <memory>

namespace quillsong {

class DataStore;
class DeepgramTranscriptionService;
class ElevenLabsTranscriptionService;
class GeminiTranscriptionService;
class GroqTranscriptionService;
class MistralTranscriptionService;
class OpenAICompatibleTranscriptionService;
class OpenAITranscriptionService;
class SonioxTranscriptionService;

// The one transcription service behind every cloud model: hands the file to the
// client of the model's provider and returns that client's text or error unchanged.
// Each client is created on first use and kept. Main thread.
class CloudTranscriptionService : public TranscriptionService {
public:
    // `store` gives the Soniox client the user's vocabulary; may be null.
    explicit CloudTranscriptionService(cloud::ClientServices services, DataStore* store = nullptr);
    ~CloudTranscriptionService() override;

    // Throws CloudTranscriptionError (unsupportedProvider for local, Parakeet, the
    // system transcriber and a custom model that is not a CustomCloudModel), the
    // client's own errors, NetworkTransportError, or TranscriptionError::cancelled().
    QCoro::Task<QString> transcribe(QString audioFilePath, TranscriptionModel model,
                                    CancellationToken token = {}) override;

    GroqTranscriptionService& groqService();
    ElevenLabsTranscriptionService& elevenLabsService();
    DeepgramTranscriptionService& deepgramService();
    MistralTranscriptionService& mistralService();
    GeminiTranscriptionService& geminiService();
    OpenAICompatibleTranscriptionService& openAICompatibleService();
    OpenAITranscriptionService& openAIService();
    SonioxTranscriptionService& sonioxService();

    // Whether the provider's client exists yet.
    bool hasClient(ModelProvider provider) const;

private:
    cloud::ClientServices m_services;
    DataStore* m_store;
    std::unique_ptr<GroqTranscriptionService> m_groq;
    std::unique_ptr<ElevenLabsTranscriptionService> m_elevenLabs;
    std::unique_ptr<DeepgramTranscriptionService> m_deepgram;
    std::unique_ptr<MistralTranscriptionService> m_mistral;
    std::unique_ptr<GeminiTranscriptionService> m_gemini;
    std::unique_ptr<OpenAICompatibleTranscriptionService> m_openAICompatible;
    std::unique_ptr<OpenAITranscriptionService> m_openAI;
    std::unique_ptr<SonioxTranscriptionService> m_soniox;
};

}  // namespace quillsong
