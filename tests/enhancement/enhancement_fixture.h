#pragma once
// A real store file, the standard settings of the test's private folders, the real
// AI service with a key in the Secret Service, and a loopback chat server.
#include "enhancement/ai_enhancement_service.h"
#include "enhancement/ai_service.h"
#include "model/credentials/api_key_manager.h"
#include "model/credentials/keychain_service.h"
#include "model/credentials/shell_environment_reader.h"
#include "model/store/data_store.h"
#include "platform/defaults/user_defaults.h"
#include "support/loopback_http.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUuid>

#include <memory>

namespace quillsong::test {

inline std::string chatAnswer(const QString& content) {
    const QJsonObject body{{QStringLiteral("choices"),
                            QJsonArray{QJsonObject{{QStringLiteral("message"),
                                                    QJsonObject{{QStringLiteral("role"), QStringLiteral("assistant")},
                                                                {QStringLiteral("content"), content}}}}}}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString();
}

struct EnhancementFixture {
    static inline const QString key = QStringLiteral("sk-test-1234567890");

    QTemporaryDir dir;
    std::unique_ptr<DataStore> store;
    LoopbackHttpServer server;
    // A keychain service of this test alone.
    KeychainService keychain{QStringLiteral("com.quellstone.Quillsong.test-") +
                             QUuid::createUuid().toString(QUuid::WithoutBraces)};
    ShellEnvironmentReader shell;
    APIKeyManager keys{keychain, UserDefaults::standard(), shell};
    std::unique_ptr<AIService> ai;
    std::unique_ptr<AIEnhancementService> service;

    // The custom OpenAI-compatible endpoint on the loopback server, with a stored key.
    explicit EnhancementFixture(bool withKey = true) {
        store = DataStore::open(dir.filePath(QStringLiteral("default.store")));
        UserDefaults& defaults = UserDefaults::standard();
        defaults.set(QStringLiteral("customProviderBaseURL"),
                     server.url(QStringLiteral("/v1/chat/completions")).toString());
        defaults.set(QStringLiteral("customProviderModel"), QStringLiteral("test-model"));
        if (withKey) {
            EXPECT_TRUE(keys.saveAPIKey(key, QStringLiteral("Custom")));
        }
        defaults.set(QStringLiteral("selectedAIProvider"), QStringLiteral("Custom"));
        ai = std::make_unique<AIService>(defaults, keys);
        service = std::make_unique<AIEnhancementService>(*ai, *store);
        // What another test selected on the shared desktop is no context of this one.
        service->setSelectedTextReader([]() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
    }

    void addWord(const QString& text) {
        VocabularyWord word;
        word.word = text;
        EXPECT_TRUE(store->insert(word));
    }

    RewritePreset addPreset(const QString& name, const QString& prompt, bool useTemplate = true, bool wrap = true) {
        return service->addPreset(name, QStringLiteral("✨"), QStringLiteral("Other"), prompt, useTemplate, wrap, {});
    }
};

}  // namespace quillsong::test
