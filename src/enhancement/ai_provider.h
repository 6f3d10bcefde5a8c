#pragma once
// Language-model providers, named by their text values. Only what the API-key
// manager needs so far: the text values and the key-check request.
#include <QNetworkRequest>
#include <QString>

#include <array>
#include <optional>

namespace quillsong {

enum class AIProvider {
    cerebras,
    groq,
    gemini,
    anthropic,
    openAI,
    openRouter,
    mistral,
    elevenLabs,
    grok,
    zai,
    kimi,
    vercelAIGateway,
    huggingFace,
};

// Every case, in declaration order.
const std::array<AIProvider, 13>& allAIProviders();

QString toText(AIProvider provider);
// Exact, case-sensitive match of a text value; nothing otherwise.
std::optional<AIProvider> aiProviderFromText(const QString& text);

// The GET request that checks a key without spending it, or nothing when the provider
// has no such check (Vercel AI Gateway) or the key cannot form a request.
std::optional<QNetworkRequest> validationEndpoint(AIProvider provider, const QString& key);
bool hasValidationEndpoint(AIProvider provider);

}  // namespace quillsong
