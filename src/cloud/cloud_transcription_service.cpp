#include "cloud/cloud_transcription_service.h"

#include "cloud/cloud_errors.h"
#include "cloud/groq_transcription_service.h"
#include "cloud/openai_compatible_transcription_service.h"
#include "cloud/openai_transcription_service.h"
#include "cloud/provider_clients.h"
#include "model/store/data_store.h"

#include <QPointer>

namespace quillsong {

namespace {
template <class T, class... Args>
T& lazy(std::unique_ptr<T>& slot, Args&&... args) {
    if (!slot) slot = std::make_unique<T>(std::forward<Args>(args)...);
    return *slot;
}
}  // namespace

CloudTranscriptionService::CloudTranscriptionService(cloud::ClientServices services, DataStore* store)
    : m_services(services), m_store(store) {}

CloudTranscriptionService::~CloudTranscriptionService() = default;

GroqTranscriptionService& CloudTranscriptionService::groqService() { return lazy(m_groq, m_services, 120, 2, 1000); }
ElevenLabsTranscriptionService& CloudTranscriptionService::elevenLabsService() {
    return lazy(m_elevenLabs, m_services);
}
DeepgramTranscriptionService& CloudTranscriptionService::deepgramService() { return lazy(m_deepgram, m_services); }
MistralTranscriptionService& CloudTranscriptionService::mistralService() { return lazy(m_mistral, m_services); }
GeminiTranscriptionService& CloudTranscriptionService::geminiService() { return lazy(m_gemini, m_services); }
OpenAICompatibleTranscriptionService& CloudTranscriptionService::openAICompatibleService() {
    return lazy(m_openAICompatible, m_services);
}
OpenAITranscriptionService& CloudTranscriptionService::openAIService() { return lazy(m_openAI, m_services); }

SonioxTranscriptionService& CloudTranscriptionService::sonioxService() {
    if (!m_soniox) {
        QPointer<DataStore> store(m_store);
        SonioxTranscriptionService::VocabularySource words = [store]() {
            QStringList list;
            if (store)
                for (const VocabularyWord& word : store->vocabularyWords()) list.append(word.word);
            return list;
        };
        m_soniox = std::make_unique<SonioxTranscriptionService>(m_services, std::move(words));
    }
    return *m_soniox;
}

bool CloudTranscriptionService::hasClient(ModelProvider provider) const {
    switch (provider) {
    case ModelProvider::groq: return m_groq != nullptr;
    case ModelProvider::elevenLabs: return m_elevenLabs != nullptr;
    case ModelProvider::deepgram: return m_deepgram != nullptr;
    case ModelProvider::mistral: return m_mistral != nullptr;
    case ModelProvider::gemini: return m_gemini != nullptr;
    case ModelProvider::soniox: return m_soniox != nullptr;
    case ModelProvider::openAI: return m_openAI != nullptr;
    case ModelProvider::custom: return m_openAICompatible != nullptr;
    default: return false;
    }
}

namespace {
QCoro::Task<QString> unsupported() {
    throw CloudTranscriptionError::unsupportedProvider();
    co_return QString();
}
}  // namespace

// Hands back the client's own task, so its text or error reaches the caller untouched.
QCoro::Task<QString> CloudTranscriptionService::transcribe(QString audioFilePath, TranscriptionModel model,
                                                           CancellationToken token) {
    switch (model.provider()) {
    case ModelProvider::groq: return groqService().transcribe(audioFilePath, model, token);
    case ModelProvider::elevenLabs: return elevenLabsService().transcribe(audioFilePath, model, token);
    case ModelProvider::deepgram: return deepgramService().transcribe(audioFilePath, model, token);
    case ModelProvider::mistral: return mistralService().transcribe(audioFilePath, model, token);
    case ModelProvider::gemini: return geminiService().transcribe(audioFilePath, model, token);
    case ModelProvider::soniox: return sonioxService().transcribe(audioFilePath, model, token);
    case ModelProvider::openAI: return openAIService().transcribe(audioFilePath, model, token);
    case ModelProvider::custom:
        if (const CustomCloudModel* custom = model.as<CustomCloudModel>())
            return openAICompatibleService().transcribe(audioFilePath, *custom, token);
        break;
    default: break;
    }
    return unsupported();
}

}  // namespace quillsong
