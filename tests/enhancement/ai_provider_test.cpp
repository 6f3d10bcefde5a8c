// The provider catalogue: its fixed table, the entries read from the settings and the
// hosts that follow their settings.
#include "model/ai_provider.h"
#include "platform/defaults/user_defaults.h"

#include <gtest/gtest.h>

using namespace quillsong;

TEST(AIProviderCatalogue, FixedTable) {
    struct Row {
        AIProvider provider;
        const char* raw;
        const char* display;
        bool needsKey;
        const char* icon;  // nullptr: none
        const char* model;
    };
    const Row rows[] = {
        {AIProvider::apple, "Apple", "Apple Intelligence", false, nullptr, "foundation-model"},
        {AIProvider::cerebras, "Cerebras", "Cerebras", true, "cerebras", "gpt-oss-120b"},
        {AIProvider::groq, "Groq", "Groq", true, "groq", "openai/gpt-oss-120b"},
        {AIProvider::gemini, "Gemini", "Gemini", true, "gemini", "gemini-2.5-flash-lite"},
        {AIProvider::anthropic, "Anthropic", "Anthropic", true, "anthropic", "claude-sonnet-4-5"},
        {AIProvider::openAI, "OpenAI", "OpenAI", true, "openai", "gpt-5.2"},
        {AIProvider::openRouter, "OpenRouter", "OpenRouter", true, "openrouter", "openai/gpt-oss-120b"},
        {AIProvider::mistral, "Mistral", "Mistral", true, "mistral", "mistral-large-latest"},
        {AIProvider::elevenLabs, "ElevenLabs", "ElevenLabs", true, "elevenlabs", "scribe_v1"},
        {AIProvider::deepgram, "Deepgram", "Deepgram", true, "deepgram", "whisper-1"},
        {AIProvider::soniox, "Soniox", "Soniox", true, nullptr, "stt-async-v4"},
        {AIProvider::grok, "Grok (xAI)", "Grok (xAI)", true, "grok", "grok-4-1-fast"},
        {AIProvider::zai, "Z.AI", "Z.AI", true, "zai", "glm-5"},
        {AIProvider::kimi, "Kimi (Moonshot)", "Kimi (Moonshot)", true, "moonshot", "kimi-k2.5"},
        {AIProvider::vercelAIGateway, "Vercel AI Gateway", "Vercel AI Gateway", true, "vercel",
         "anthropic/claude-sonnet-4-5"},
        {AIProvider::huggingFace, "HuggingFace", "HuggingFace", true, "huggingface-color", "Qwen/Qwen2.5-72B-Instruct"},
        {AIProvider::ollama, "Ollama", "Ollama", false, "ollama", "mistral"},
        {AIProvider::mlxLocal, "MLX Local", "Local (llama.cpp)", false, nullptr, "mlx-local"},
        {AIProvider::custom, "Custom", "Custom", true, nullptr, ""},
    };
    ASSERT_EQ(allAIProviders().size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(r.raw);
        EXPECT_EQ(allAIProviders()[i], r.provider);
        EXPECT_EQ(toText(r.provider), QString::fromUtf8(r.raw));
        EXPECT_EQ(aiProviderFromText(QString::fromUtf8(r.raw)), r.provider);
        EXPECT_EQ(displayName(r.provider), QString::fromUtf8(r.display));
        EXPECT_EQ(requiresAPIKey(r.provider), r.needsKey);
        EXPECT_EQ(iconName(r.provider), r.icon ? std::optional<QString>(QString::fromLatin1(r.icon)) : std::nullopt);
        EXPECT_EQ(defaultModel(r.provider, UserDefaults::standard()), QString::fromUtf8(r.model));
        const bool hasKeyPage = r.needsKey && r.provider != AIProvider::custom;
        EXPECT_EQ(apiKeyURL(r.provider).has_value(), hasKeyPage);
        if (hasKeyPage) {
            EXPECT_EQ(apiKeyURL(r.provider)->scheme(), "https");
        }
    }
    for (const char* text : {"groq", "GROQ", " Groq", "Local (MLX)", "Apple Intelligence", ""})
        EXPECT_FALSE(aiProviderFromText(QString::fromUtf8(text)).has_value()) << text;

    // Only the language-model providers with keys have their environment keys checked.
    EXPECT_EQ(environmentCheckedAIProviders().front(), AIProvider::cerebras);
    EXPECT_EQ(environmentCheckedAIProviders().back(), AIProvider::huggingFace);
    for (AIProvider p : environmentCheckedAIProviders())
        EXPECT_TRUE(p != AIProvider::deepgram && p != AIProvider::soniox && requiresAPIKey(p) &&
                    p != AIProvider::custom);
}

TEST(AIProviderCatalogue, ModelListsAndEndpoints) {
    EXPECT_EQ(availableModels(AIProvider::groq),
              QStringList({"llama-3.1-8b-instant", "llama-3.3-70b-versatile", "moonshotai/kimi-k2-instruct-0905",
                           "qwen/qwen3-32b", "meta-llama/llama-4-scout-17b-16e-instruct", "openai/gpt-oss-120b",
                           "openai/gpt-oss-20b"}));
    EXPECT_EQ(availableModels(AIProvider::openAI).first(), "gpt-5.2");
    EXPECT_EQ(availableModels(AIProvider::kimi).last(), "moonshot-v1-8k");
    for (AIProvider p : {AIProvider::openRouter, AIProvider::vercelAIGateway, AIProvider::huggingFace,
                         AIProvider::ollama, AIProvider::mlxLocal, AIProvider::custom})
        EXPECT_TRUE(availableModels(p).isEmpty()) << toText(p).toStdString();

    EXPECT_EQ(baseURL(AIProvider::gemini, UserDefaults::standard()),
              "https://generativelanguage.googleapis.com/v1beta/openai/chat/completions");
    EXPECT_EQ(baseURL(AIProvider::anthropic, UserDefaults::standard()), "https://api.anthropic.com/v1/messages");
    EXPECT_EQ(baseURL(AIProvider::groq, UserDefaults::standard()), "https://api.groq.com/openai/v1/chat/completions");
    EXPECT_EQ(baseURL(AIProvider::zai, UserDefaults::standard()), "https://api.z.ai/api/paas/v4/chat/completions");
    EXPECT_EQ(baseURL(AIProvider::huggingFace, UserDefaults::standard()),
              "https://router.huggingface.co/v1/chat/completions");
    EXPECT_EQ(baseURL(AIProvider::apple, UserDefaults::standard()), "");
    EXPECT_EQ(baseURL(AIProvider::mlxLocal, UserDefaults::standard()), "");
    // The key check of Hugging Face goes to the hub, its chats to the router.
    EXPECT_EQ(validationEndpoint(AIProvider::huggingFace, "k")->url().host(), "huggingface.co");

    // A host setting moves the endpoint, keeping its path; a trailing slash is dropped.
    UserDefaults& defaults = UserDefaults::standard();
    defaults.set(aiProviderBaseURLSettingKey(AIProvider::grok), QStringLiteral("http://127.0.0.1:9/"));
    EXPECT_EQ(aiProviderBaseURLSettingKey(AIProvider::grok), "AIProviderBaseURL_Grok (xAI)");
    EXPECT_EQ(baseURL(AIProvider::grok, UserDefaults::standard()), "http://127.0.0.1:9/v1/chat/completions");
}

TEST(AIProviderCatalogue, LocalAndCustomEntriesReadTheSettingsAtEachCall) {
    UserDefaults& defaults = UserDefaults::standard();
    EXPECT_EQ(baseURL(AIProvider::ollama, UserDefaults::standard()), "http://localhost:11434");
    EXPECT_EQ(baseURL(AIProvider::custom, UserDefaults::standard()), "");
    EXPECT_EQ(defaultModel(AIProvider::custom, UserDefaults::standard()), "");

    defaults.set(QStringLiteral("ollamaSelectedModel"), QStringLiteral("qwen3"));
    defaults.set(QStringLiteral("ollamaBaseURL"), QStringLiteral("http://box:1"));
    defaults.set(QStringLiteral("customProviderModel"), QStringLiteral("my-model"));
    defaults.set(QStringLiteral("customProviderBaseURL"), QStringLiteral("https://x.example/v1/chat"));
    EXPECT_EQ(defaultModel(AIProvider::ollama, UserDefaults::standard()), "qwen3");
    EXPECT_EQ(baseURL(AIProvider::ollama, UserDefaults::standard()), "http://box:1");
    EXPECT_EQ(defaultModel(AIProvider::custom, UserDefaults::standard()), "my-model");
    EXPECT_EQ(baseURL(AIProvider::custom, UserDefaults::standard()), "https://x.example/v1/chat");

    // A stored empty text is taken as it is; only an absent key falls back.
    defaults.set(QStringLiteral("ollamaSelectedModel"), QString());
    EXPECT_EQ(defaultModel(AIProvider::ollama, UserDefaults::standard()), "");
    defaults.removeObject(QStringLiteral("ollamaSelectedModel"));
    EXPECT_EQ(defaultModel(AIProvider::ollama, UserDefaults::standard()), "mistral");
}

TEST(AIProviderCatalogue, KeyChecksOfTheProvidersWithoutOne) {
    for (AIProvider p : {AIProvider::apple, AIProvider::ollama, AIProvider::mlxLocal, AIProvider::custom}) {
        EXPECT_FALSE(hasValidationEndpoint(p));
        EXPECT_FALSE(validationEndpoint(p, "k").has_value());
    }
    const auto deepgram = validationEndpoint(AIProvider::deepgram, "dg");
    ASSERT_TRUE(deepgram);
    EXPECT_EQ(deepgram->url().path(), "/v1/auth/token");
    EXPECT_EQ(deepgram->rawHeader("Authorization"), "Token dg");
    const auto soniox = validationEndpoint(AIProvider::soniox, "sx");
    ASSERT_TRUE(soniox);
    EXPECT_EQ(soniox->url().path(), "/v1/files");
    EXPECT_EQ(soniox->rawHeader("Authorization"), "Bearer sx");
}
