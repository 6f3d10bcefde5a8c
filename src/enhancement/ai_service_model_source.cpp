/*
 * Resolves the provider choice held by AIService, or the override of a Power Mode, into an
 * EnhancementTarget, and runs the back-ends that are called directly instead of through a chat
 * request. Each target is built afresh from the current state, so a later change of provider shows
 * only in targets built after it. The error types that the local back-ends are caught throwing
 * leave here as AIEnhancementError, the type the chat requests throw too.
 */
#include "enhancement/ai_service_model_source.h"

#include "cloud/cloud_errors.h"
#include "enhancement/ai_service.h"
#include "enhancement/enhancement_error.h"
#include "enhancement/local_ai_error.h"
#include "enhancement/llama_local_model_service.h"
#include "enhancement/ollama_service.h"

namespace quillsong {

// The default branch takes every provider not named above it, so a new one is treated as
// OpenAI-style until it gets its own case, and the compiler gives no hint of that.
EnhancementBackend enhancementBackend(AIProvider provider) {
    switch (provider) {
    case AIProvider::apple: return EnhancementBackend::appleFoundationModel;
    case AIProvider::ollama: return EnhancementBackend::ollama;
    case AIProvider::mlxLocal: return EnhancementBackend::localModel;
    case AIProvider::anthropic: return EnhancementBackend::anthropicMessages;
    default: return EnhancementBackend::chatCompletions;
    }
}

EnhancementTarget overrideTarget(const AIProviderOverride& override) {
    EnhancementTarget target;
    target.backend = enhancementBackend(override.provider);
    target.model = override.model;
    target.apiKey = override.apiKey;
    target.endpoint = override.baseURL;
    target.providerDisplayName = displayName(override.provider);
    return target;
}

EnhancementTarget AIServiceModelSource::selectedTarget() const {
    const AIProvider provider = m_aiService.selectedProvider();
    EnhancementTarget target;
    target.backend = enhancementBackend(provider);
    // Goes through currentModel() and not the stored choices, so that a choice the provider no
    // longer offers gives way to its default model.
    target.model = m_aiService.currentModel();
    target.apiKey = m_aiService.apiKey();
    target.endpoint = baseURL(provider, m_aiService.defaults());
    target.providerDisplayName = displayName(provider);
    return target;
}

bool AIServiceModelSource::isAPIKeyValid() const { return m_aiService.isAPIKeyValid(); }

QCoro::Task<QString> AIServiceModelSource::runLocal(EnhancementBackend backend, QString systemMessage,
                                                    QString userMessage, CancellationToken token) {
    try {
        if (backend == EnhancementBackend::localModel) {
            LlamaLocalModelService* local = m_aiService.localModels();
            if (!local) throw LlamaLocalModelError::modelNotLoaded();
            auto generating = local->enhanceWithLocalModel(systemMessage, userMessage, token);
            QString answer = co_await std::move(generating);
            co_return answer;
        }
        // Reached for every backend value but localModel. The user message comes first here, the
        // reverse of enhanceWithLocalModel above; both are QString, so a swap would compile.
        auto running = m_aiService.ollamaService().enhance(userMessage, systemMessage, token);
        QString answer = co_await std::move(running);
        co_return answer;
    } catch (const LlamaLocalModelError& error) {
        const QString description = error.localizedDescription();
        throw AIEnhancementError::customError(description.isEmpty() ? QStringLiteral("An unknown MLX error occurred.")
                                                                    : description);
    } catch (const LocalAIError& error) {
        throw AIEnhancementError::customError(error.localizedDescription());
    } catch (const TranscriptionError& error) {
        // The token decides what the error means: once it is cancelled the failure is reported as
        // a cancellation, not as a message for the user.
        if (token.isCancelled()) throw AIEnhancementError::cancelled();
        throw AIEnhancementError::customError(error.localizedDescription());
    }
}

}  // namespace quillsong
