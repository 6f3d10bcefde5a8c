#pragma once
// Shared set-up of the AI service tests: the standard settings of the test's private
// home, a private key store over the real Secret Service, and one loopback server
// standing in for every provider's API host.
#include "cloud/cloud_http.h"
#include "model/ai_provider.h"
#include "enhancement/ai_service.h"
#include "model/credentials/api_key_manager.h"
#include "model/credentials/keychain_service.h"
#include "model/credentials/shell_environment_reader.h"
#include "platform/defaults/user_defaults.h"
#include "platform/notifications/notification_center.h"
#include "support/async.h"
#include "support/loopback_http.h"
#include "support/rigs.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QTimer>
#include <QJsonObject>
#include <QObject>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace quillsong::test::ai {

inline constexpr int kShortTimeoutMs = 300;

// Counts the posts of one notification while it exists.
class PostCounter {
public:
    explicit PostCounter(const QString& name) {
        NotificationCenter::defaultCenter().addObserver(name, &m_context, [this](const Notification&) { ++m_count; });
    }
    int count() const { return m_count; }

private:
    QObject m_context;
    int m_count = 0;
};

// Runs the event loop until `done` holds or `timeoutMs` passed (generous: the machine may be loaded).
inline void spinUntil(const std::function<bool()>& done, int timeoutMs = 60000) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    poll.start(10);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!done()) loop.exec();
}

inline LoopbackHttpServer::Handler answer(int status, std::string body, std::string type = "application/json") {
    return [status, body, type](const HttpRequestRecord&, httplib::Response& res) {
        res.status = status;
        res.set_content(body, type);
    };
}

class AIServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(requireRig(test::Rig::SecretService));
        for (const char* name : {"GROQ_API_KEY", "OPENAI_API_KEY", "ANTHROPIC_API_KEY", "GEMINI_API_KEY",
                                 "MISTRAL_API_KEY", "ELEVENLABS_API_KEY", "DEEPGRAM_API_KEY", "SONIOX_API_KEY",
                                 "OPENROUTER_API_KEY", "VERCEL_API_KEY", "HF_TOKEN", "CEREBRAS_API_KEY"})
            qunsetenv(name);
        keys = std::make_unique<APIKeyManager>(keychain, defaults, shell);
        for (AIProvider provider : allAIProviders())
            defaults.set(aiProviderBaseURLSettingKey(provider), server.baseUrl());
        cloud::setRequestTimeoutOverride(std::nullopt);
    }
    void TearDown() override { cloud::setRequestTimeoutOverride(std::nullopt); }

    std::unique_ptr<AIService> makeService() { return std::make_unique<AIService>(defaults, *keys); }

    UserDefaults& defaults = UserDefaults::standard();
    KeychainService keychain{QStringLiteral("com.quellstone.Quillsong.test-") +
                             QUuid::createUuid().toString(QUuid::WithoutBraces)};
    ShellEnvironmentReader shell;
    std::unique_ptr<APIKeyManager> keys;
    LoopbackHttpServer server;
};

}  // namespace quillsong::test::ai
