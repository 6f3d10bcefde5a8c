#include "enhancement/ai_provider.h"

#include "model/credentials/key_check.h"

namespace quillsong {
namespace {

struct ProviderRow {
    AIProvider provider;
    const char* rawValue;
    std::optional<KeyCheckEndpoint> check;
};

const std::array<ProviderRow, 13>& rows() {
    using C = KeyCredential;
    static const std::array<ProviderRow, 13> table{{
        {AIProvider::cerebras, "Cerebras", KeyCheckEndpoint{"https://api.cerebras.ai", "/v1/models", C::Bearer}},
        {AIProvider::groq, "Groq", KeyCheckEndpoint{"https://api.groq.com", "/openai/v1/models", C::Bearer}},
        {AIProvider::gemini, "Gemini",
         KeyCheckEndpoint{"https://generativelanguage.googleapis.com", "/v1/models", C::XGoogAPIKey}},
        {AIProvider::anthropic, "Anthropic",
         KeyCheckEndpoint{"https://api.anthropic.com", "/v1/models", C::AnthropicKey}},
        {AIProvider::openAI, "OpenAI", KeyCheckEndpoint{"https://api.openai.com", "/v1/models", C::Bearer}},
        {AIProvider::openRouter, "OpenRouter",
         KeyCheckEndpoint{"https://openrouter.ai", "/api/v1/models", C::Bearer}},
        {AIProvider::mistral, "Mistral", KeyCheckEndpoint{"https://api.mistral.ai", "/v1/models", C::Bearer}},
        {AIProvider::elevenLabs, "ElevenLabs",
         KeyCheckEndpoint{"https://api.elevenlabs.io", "/v1/user", C::XiAPIKey}},
        {AIProvider::grok, "Grok (xAI)", KeyCheckEndpoint{"https://api.x.ai", "/v1/models", C::Bearer}},
        {AIProvider::zai, "Z.AI", KeyCheckEndpoint{"https://api.z.ai", "/api/paas/v4/models", C::Bearer}},
        {AIProvider::kimi, "Kimi (Moonshot)",
         KeyCheckEndpoint{"https://api.moonshot.cn", "/v1/models", C::Bearer}},
        {AIProvider::vercelAIGateway, "Vercel AI Gateway", std::nullopt},
        {AIProvider::huggingFace, "HuggingFace",
         KeyCheckEndpoint{"https://huggingface.co", "/api/whoami-v2", C::Bearer}},
    }};
    return table;
}

const ProviderRow& row(AIProvider provider) { return rows()[std::size_t(provider)]; }

}  // namespace

const std::array<AIProvider, 13>& allAIProviders() {
    static const std::array<AIProvider, 13> all = [] {
        std::array<AIProvider, 13> result{};
        for (std::size_t i = 0; i < result.size(); ++i) result[i] = rows()[i].provider;
        return result;
    }();
    return all;
}

QString toText(AIProvider provider) { return QString::fromUtf8(row(provider).rawValue); }

std::optional<AIProvider> aiProviderFromText(const QString& text) {
    for (const ProviderRow& r : rows())
        if (text == QLatin1String(r.rawValue)) return r.provider;
    return std::nullopt;
}

bool hasValidationEndpoint(AIProvider provider) { return row(provider).check.has_value(); }

std::optional<QNetworkRequest> validationEndpoint(AIProvider provider, const QString& key) {
    const auto& check = row(provider).check;
    if (!check) return std::nullopt;
    return makeKeyCheckRequest(*check, key);
}

}  // namespace quillsong
