#pragma once
// The enhancement service's view of the AI service: the selected provider resolved
// into a request target, and the local back-ends.
#include "model/ai_provider.h"
#include "enhancement/enhancement_target.h"

namespace quillsong {

class AIService;

// A Power Mode's provider settings used in place of the selected provider for one
// rewrite. For the local providers only `provider` counts.
struct AIProviderOverride {
    AIProvider provider = AIProvider::gemini;
    QString model;
    QString apiKey;
    QString baseURL;  // the full chat endpoint
};

EnhancementBackend enhancementBackend(AIProvider provider);
EnhancementTarget overrideTarget(const AIProviderOverride& override);

class AIServiceModelSource final : public EnhancementModelSource {
public:
    explicit AIServiceModelSource(AIService& aiService) : m_aiService(aiService) {}
    EnhancementTarget selectedTarget() const override;
    bool isAPIKeyValid() const override;
    QCoro::Task<QString> runLocal(EnhancementBackend backend, QString systemMessage, QString userMessage,
                                  CancellationToken token) override;

private:
    AIService& m_aiService;
};

}  // namespace quillsong
