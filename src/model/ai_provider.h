#pragma once
// The language-model providers of the AI provider pages (and the three speech services
// whose keys are kept beside them), named by their text values, with every fact that
// depends only on the provider.
#include "model/credentials/key_check.h"

#include <QNetworkRequest>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <array>
#include <optional>

namespace quillsong {

class UserDefaults;

enum class AIProvider {
    apple,
    cerebras,
    groq,
    gemini,
    anthropic,
    openAI,
    openRouter,
    mistral,
    elevenLabs,
    deepgram,
    soniox,
    grok,
    zai,
    kimi,
    vercelAIGateway,
    huggingFace,
    ollama,
    mlxLocal,
    custom,
};

inline constexpr std::size_t kAIProviderCount = 19;

// Every case, in declaration order.
const std::array<AIProvider, kAIProviderCount>& allAIProviders();
// The thirteen language-model providers whose environment keys are checked at
// start-up (the speech-only Deepgram and Soniox and the keyless ones are left out).
const std::array<AIProvider, 13>& environmentCheckedAIProviders();

QString toText(AIProvider provider);
// Exact, case-sensitive match of a text value; nothing otherwise.
std::optional<AIProvider> aiProviderFromText(const QString& text);

QString displayName(AIProvider provider);
// False for apple, ollama and mlxLocal.
bool requiresAPIKey(AIProvider provider);
// For ollama the stored "ollamaSelectedModel" (else "mistral"), for custom the stored
// "customProviderModel" (else empty), read at every call.
QString defaultModel(AIProvider provider, const UserDefaults& defaults);
// The full chat endpoint URL (possibly empty). For ollama the stored "ollamaBaseURL",
// else the local server; for custom the stored "customProviderBaseURL", else empty.
QString baseURL(AIProvider provider, const UserDefaults& defaults);
// Built-in model list (empty for the providers whose lists are fetched or local).
QStringList availableModels(AIProvider provider);
std::optional<QString> iconName(AIProvider provider);
// The page where a user creates a key.
std::optional<QUrl> apiKeyURL(AIProvider provider);

// The settings that move each hosted provider's API host (scheme, host, optional port
// and path prefix), so it can be pointed elsewhere; unset means the real host. Paths
// are appended to it. Hugging Face has two hosts: the chat router and the hub.
QString aiProviderBaseURLSettingKey(AIProvider provider);  // "AIProviderBaseURL_" + text value
// The provider's API host in force ("" for apple, mlxLocal, custom and ollama).
QString aiProviderHost(AIProvider provider, const UserDefaults& defaults);
// The default local Ollama server.
inline const QString kDefaultOllamaBaseURL = QStringLiteral("http://localhost:11434");

// The GET request that checks a key without spending it, or nothing when the provider
// has no such check (apple, ollama, mlxLocal, custom, Vercel AI Gateway) or the key
// cannot form a request.
std::optional<QNetworkRequest> validationEndpoint(AIProvider provider, const QString& key);
bool hasValidationEndpoint(AIProvider provider);
// The endpoint behind validationEndpoint, with its fallback and needed permission.
std::optional<KeyCheckEndpoint> keyCheckEndpoint(AIProvider provider);

}  // namespace quillsong
