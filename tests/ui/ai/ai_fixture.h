#pragma once
// The AI pages over the real services: the test's own settings, a private collection
// of the real Secret Service, the local-model service over a temporary folder, and one
// loopback server on 127.0.0.1 standing in for every provider's API host and Ollama.
#include "model/settings/settings_keys.h"
#include "model/ai_provider.h"
#include "enhancement/ai_service.h"
#include "enhancement/llama_local_model_service.h"
#include "model/credentials/api_key_manager.h"
#include "model/credentials/key_check.h"
#include "model/credentials/keychain_service.h"
#include "model/credentials/shell_environment_reader.h"
#include "platform/defaults/user_defaults.h"
#include "support/loopback_http.h"
#include "support/rigs.h"
#include "support/screenshots.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

namespace quillsong::test::aipages {

inline LoopbackHttpServer::Handler answer(int status, std::string body, std::string type = "application/json") {
    return [status, body, type](const HttpRequestRecord&, httplib::Response& res) {
        res.status = status;
        res.set_content(body, type);
    };
}

template <class T = QWidget>
T* child(QObject* in, const QString& name) {
    T* found = in->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
}

class AIPagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        useAppResources();
        ASSERT_TRUE(requireRig(Rig::SecretService));
        for (const char* name :
             {"GROQ_API_KEY", "OPENAI_API_KEY", "ANTHROPIC_API_KEY", "GEMINI_API_KEY", "MISTRAL_API_KEY",
              "ELEVENLABS_API_KEY", "DEEPGRAM_API_KEY", "SONIOX_API_KEY", "OPENROUTER_API_KEY", "VERCEL_API_KEY",
              "HF_TOKEN", "CEREBRAS_API_KEY", "XAI_API_KEY", "ZAI_API_KEY", "MOONSHOT_API_KEY"})
            qunsetenv(name);
        for (AIProvider provider : allAIProviders())
            defaults.set(aiProviderBaseURLSettingKey(provider), server.baseUrl());
        defaults.set(QStringLiteral("ollamaBaseURL"), server.baseUrl());
        defaults.set(settings::localModelHubBaseURL, server.baseUrl());
        // Key checks go to the loopback server too.
        KeyCheckSettings::setBaseURLOverride(QUrl(server.baseUrl()));
        keys = std::make_unique<APIKeyManager>(keychain, defaults, shell);
    }
    void TearDown() override { KeyCheckSettings::setBaseURLOverride(QUrl()); }
    void makeServices() {
        ai = std::make_unique<AIService>(defaults, *keys);
        local = std::make_unique<LlamaLocalModelService>(defaults, modelsRoot.path());
    }

    // What the Secret Service itself holds for a provider's key ("" when nothing).
    QString storedKey(AIProvider provider) const {
        QProcess lookup;
        lookup.start(QStringLiteral("secret-tool"),
                     {QStringLiteral("lookup"), QStringLiteral("service"), serviceName, QStringLiteral("account"),
                      APIKeyManager::keychainAccount(toText(provider))});
        lookup.waitForFinished(30000);
        QString found = QString::fromUtf8(lookup.readAllStandardOutput());
        if (found.endsWith(QLatin1Char('\n'))) found.chop(1);  // added for a terminal only
        return found;
    }

    UserDefaults& defaults = UserDefaults::standard();
    QString serviceName =
        QStringLiteral("com.quellstone.Quillsong.test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    KeychainService keychain{serviceName};
    ShellEnvironmentReader shell;
    std::unique_ptr<APIKeyManager> keys;
    LoopbackHttpServer server;
    QTemporaryDir modelsRoot;
    std::unique_ptr<AIService> ai;
    std::unique_ptr<LlamaLocalModelService> local;
};

}  // namespace quillsong::test::aipages
