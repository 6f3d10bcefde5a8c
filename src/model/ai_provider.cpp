#include "model/ai_provider.h"

#include "model/credentials/key_check.h"
#include "model/settings/base_url_setting.h"
#include "model/settings/settings_keys.h"
#include "platform/defaults/user_defaults.h"

#include <vector>

namespace quillsong {
namespace {

using C = KeyCredential;

struct ProviderRow {
    AIProvider provider;
    const char* rawValue;
    const char* displayName;
    const char* icon;  // nullptr: none
    const char* defaultModel;
    const char* host;  // API host, nullptr for the local and custom providers
    const char* chatPath;
    std::optional<KeyCheckEndpoint> check;
    const char* keyPage;  // nullptr: none
    std::vector<const char*> models;
};

const std::array<ProviderRow, kAIProviderCount>& rows() {
    static const std::array<ProviderRow, kAIProviderCount> table{{
        {AIProvider::apple,
         "Apple",
         "Apple Intelligence",
         nullptr,
         "foundation-model",
         nullptr,
         "",
         std::nullopt,
         nullptr,
         {"foundation-model"}},
        {AIProvider::cerebras,
         "Cerebras",
         "Cerebras",
         "cerebras",
         "gpt-oss-120b",
         "https://api.cerebras.ai",
         "/v1/chat/completions",
         KeyCheckEndpoint{"https://api.cerebras.ai", "/v1/models", C::Bearer},
         "https://cloud.cerebras.ai/",
         {"gpt-oss-120b", "llama3.1-8b", "qwen-3-235b-a22b-instruct-2507", "zai-glm-4.7"}},
        {AIProvider::groq,
         "Groq",
         "Groq",
         "groq",
         "openai/gpt-oss-120b",
         "https://api.groq.com",
         "/openai/v1/chat/completions",
         KeyCheckEndpoint{"https://api.groq.com", "/openai/v1/models", C::Bearer},
         "https://console.groq.com/keys",
         {"llama-3.1-8b-instant", "llama-3.3-70b-versatile", "moonshotai/kimi-k2-instruct-0905", "qwen/qwen3-32b",
          "meta-llama/llama-4-scout-17b-16e-instruct", "openai/gpt-oss-120b", "openai/gpt-oss-20b"}},
        // The key travels in a header, never in the URL where logs and proxies keep it.
        {AIProvider::gemini,
         "Gemini",
         "Gemini",
         "gemini",
         "gemini-2.5-flash-lite",
         "https://generativelanguage.googleapis.com",
         "/v1beta/openai/chat/completions",
         KeyCheckEndpoint{"https://generativelanguage.googleapis.com", "/v1/models", C::XGoogAPIKey},
         "https://aistudio.google.com/app/apikey",
         {"gemini-3.1-pro-preview", "gemini-3-pro-preview", "gemini-3-flash-preview", "gemini-2.5-pro",
          "gemini-2.5-flash", "gemini-2.5-flash-lite", "gemini-flash-latest", "gemini-flash-lite-latest"}},
        {AIProvider::anthropic,
         "Anthropic",
         "Anthropic",
         "anthropic",
         "claude-sonnet-4-5",
         "https://api.anthropic.com",
         "/v1/messages",
         KeyCheckEndpoint{"https://api.anthropic.com", "/v1/models", C::AnthropicKey},
         "https://console.anthropic.com/settings/keys",
         {"claude-opus-4-6", "claude-sonnet-4-6", "claude-opus-4-5", "claude-sonnet-4-5", "claude-haiku-4-5"}},
        {AIProvider::openAI,
         "OpenAI",
         "OpenAI",
         "openai",
         "gpt-5.2",
         "https://api.openai.com",
         "/v1/chat/completions",
         KeyCheckEndpoint{"https://api.openai.com", "/v1/models", C::Bearer},
         "https://platform.openai.com/api-keys",
         {"gpt-5.2", "gpt-5.1", "gpt-5-mini", "gpt-5-nano", "gpt-4.1", "gpt-4.1-mini"}},
        {AIProvider::openRouter,
         "OpenRouter",
         "OpenRouter",
         "openrouter",
         "openai/gpt-oss-120b",
         "https://openrouter.ai",
         "/api/v1/chat/completions",
         KeyCheckEndpoint{"https://openrouter.ai", "/api/v1/key", C::Bearer},
         "https://openrouter.ai/keys",
         {}},
        {AIProvider::mistral,
         "Mistral",
         "Mistral",
         "mistral",
         "mistral-large-latest",
         "https://api.mistral.ai",
         "/v1/chat/completions",
         KeyCheckEndpoint{"https://api.mistral.ai", "/v1/models", C::Bearer},
         "https://console.mistral.ai/api-keys",
         {"mistral-large-latest", "mistral-medium-latest", "mistral-small-latest", "mistral-saba-latest"}},
        {AIProvider::elevenLabs,
         "ElevenLabs",
         "ElevenLabs",
         "elevenlabs",
         "scribe_v1",
         "https://api.elevenlabs.io",
         "/v1/speech-to-text",
         KeyCheckEndpoint{"https://api.elevenlabs.io", "/v1/user", C::XiAPIKey, nullptr, "the user_read permission"},
         "https://elevenlabs.io/speech-synthesis",
         {"scribe_v1", "scribe_v1_experimental"}},
        {AIProvider::deepgram,
         "Deepgram",
         "Deepgram",
         "deepgram",
         "whisper-1",
         "https://api.deepgram.com",
         "/v1/listen",
         KeyCheckEndpoint{"https://api.deepgram.com", "/v1/auth/token", C::Token, "/v1/projects"},
         "https://console.deepgram.com/api-keys",
         {"whisper-1"}},
        {AIProvider::soniox,
         "Soniox",
         "Soniox",
         nullptr,
         "stt-async-v4",
         "https://api.soniox.com",
         "/v1",
         KeyCheckEndpoint{"https://api.soniox.com", "/v1/files", C::Bearer, nullptr, "access to Files"},
         "https://console.soniox.com/",
         {"stt-async-v4"}},
        {AIProvider::grok,
         "Grok (xAI)",
         "Grok (xAI)",
         "grok",
         "grok-4-1-fast",
         "https://api.x.ai",
         "/v1/chat/completions",
         KeyCheckEndpoint{"https://api.x.ai", "/v1/models", C::Bearer},
         "https://console.x.ai/",
         {"grok-4-1-fast", "grok-4", "grok-4-heavy", "grok-code-fast-1"}},
        {AIProvider::zai,
         "Z.AI",
         "Z.AI",
         "zai",
         "glm-5",
         "https://api.z.ai",
         "/api/paas/v4/chat/completions",
         KeyCheckEndpoint{"https://api.z.ai", "/api/paas/v4/models", C::Bearer},
         "https://z.ai/",
         {"glm-5", "glm-4.7", "glm-4.6"}},
        {AIProvider::kimi,
         "Kimi (Moonshot)",
         "Kimi (Moonshot)",
         "moonshot",
         "kimi-k2.5",
         "https://api.moonshot.cn",
         "/v1/chat/completions",
         KeyCheckEndpoint{"https://api.moonshot.cn", "/v1/models", C::Bearer},
         "https://platform.moonshot.cn/console/api-keys",
         {"kimi-k2.5", "kimi-k2", "moonshot-v1-128k", "moonshot-v1-32k", "moonshot-v1-8k"}},
        {AIProvider::vercelAIGateway,
         "Vercel AI Gateway",
         "Vercel AI Gateway",
         "vercel",
         "anthropic/claude-sonnet-4-5",
         "https://ai-gateway.vercel.sh",
         "/v1/chat/completions",
         KeyCheckEndpoint{"https://ai-gateway.vercel.sh", "/v1/credits", C::Bearer},
         "https://vercel.com/account/tokens",
         {}},
        {AIProvider::huggingFace,
         "HuggingFace",
         "HuggingFace",
         "huggingface-color",
         "Qwen/Qwen2.5-72B-Instruct",
         "https://router.huggingface.co",
         "/v1/chat/completions",
         KeyCheckEndpoint{"https://huggingface.co", "/api/whoami-v2", C::Bearer},
         "https://huggingface.co/settings/tokens",
         {}},
        {AIProvider::ollama, "Ollama", "Ollama", "ollama", "mistral", nullptr, "", std::nullopt, nullptr, {}},
        {AIProvider::mlxLocal,
         "MLX Local",
         "Local (llama.cpp)",
         nullptr,
         "mlx-local",
         nullptr,
         "",
         std::nullopt,
         nullptr,
         {}},
        {AIProvider::custom, "Custom", "Custom", nullptr, "", nullptr, "", std::nullopt, nullptr, {}},
    }};
    return table;
}

const ProviderRow& row(AIProvider provider) { return rows()[std::size_t(provider)]; }

// A stored text, even an empty one; the fallback only when nothing is stored.
QString storedOr(const UserDefaults& defaults, const QString& key, const QString& fallback) {
    return defaults.stringValue(key).value_or(fallback);
}

}  // namespace

const std::array<AIProvider, kAIProviderCount>& allAIProviders() {
    static const std::array<AIProvider, kAIProviderCount> all = [] {
        std::array<AIProvider, kAIProviderCount> result{};
        for (std::size_t i = 0; i < result.size(); ++i) result[i] = rows()[i].provider;
        return result;
    }();
    return all;
}

const std::array<AIProvider, 13>& environmentCheckedAIProviders() {
    using P = AIProvider;
    static const std::array<AIProvider, 13> list{
        P::cerebras,   P::groq, P::gemini, P::anthropic, P::openAI,          P::openRouter, P::mistral,
        P::elevenLabs, P::grok, P::zai,    P::kimi,      P::vercelAIGateway, P::huggingFace};
    return list;
}

QString toText(AIProvider provider) { return QString::fromUtf8(row(provider).rawValue); }

std::optional<AIProvider> aiProviderFromText(const QString& text) {
    for (const ProviderRow& r : rows())
        if (text == QLatin1String(r.rawValue)) return r.provider;
    return std::nullopt;
}

QString displayName(AIProvider provider) { return QString::fromUtf8(row(provider).displayName); }

bool requiresAPIKey(AIProvider provider) {
    return provider != AIProvider::apple && provider != AIProvider::ollama && provider != AIProvider::mlxLocal;
}

QString defaultModel(AIProvider provider, const UserDefaults& defaults) {
    if (provider == AIProvider::ollama)
        return storedOr(defaults, settings::ollamaSelectedModel, QStringLiteral("mistral"));
    if (provider == AIProvider::custom) return storedOr(defaults, settings::customProviderModel, QString());
    return QString::fromUtf8(row(provider).defaultModel);
}

QString aiProviderBaseURLSettingKey(AIProvider provider) { return settings::aiProviderBaseURL(toText(provider)); }

QString aiProviderHost(AIProvider provider, const UserDefaults& defaults) {
    const ProviderRow& r = row(provider);
    if (!r.host) return {};
    return baseURLSetting(defaults, aiProviderBaseURLSettingKey(provider), QString::fromLatin1(r.host));
}

QString baseURL(AIProvider provider, const UserDefaults& defaults) {
    if (provider == AIProvider::ollama) return storedOr(defaults, settings::ollamaBaseURL, kDefaultOllamaBaseURL);
    if (provider == AIProvider::custom) return storedOr(defaults, settings::customProviderBaseURL, QString());
    const ProviderRow& r = row(provider);
    if (!r.host) return {};
    return aiProviderHost(provider, defaults) + QString::fromLatin1(r.chatPath);
}

QStringList availableModels(AIProvider provider) {
    QStringList models;
    for (const char* model : row(provider).models) models.append(QString::fromUtf8(model));
    return models;
}

std::optional<QString> iconName(AIProvider provider) {
    if (const char* icon = row(provider).icon) return QString::fromLatin1(icon);
    return std::nullopt;
}

std::optional<QUrl> apiKeyURL(AIProvider provider) {
    if (const char* page = row(provider).keyPage) return QUrl(QString::fromLatin1(page));
    return std::nullopt;
}

bool hasValidationEndpoint(AIProvider provider) { return row(provider).check.has_value(); }

std::optional<KeyCheckEndpoint> keyCheckEndpoint(AIProvider provider) { return row(provider).check; }

std::optional<QNetworkRequest> validationEndpoint(AIProvider provider, const QString& key) {
    const auto& check = row(provider).check;
    if (!check) return std::nullopt;
    return makeKeyCheckRequest(*check, key);
}

}  // namespace quillsong
