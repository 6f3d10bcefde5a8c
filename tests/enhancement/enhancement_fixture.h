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

#include <QCoroTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <memory>
#include <vector>

namespace quillsong::test {

// The service's request clock, moved by the test: it records the length of every wait
// the service asks for, and a wait ends only when it is fired, which moves the clock to
// the wait's end. With `firesAtOnce` every wait is fired as soon as it is asked for.
class ManualRequestClock {
public:
    ManualRequestClock(AIEnhancementService& service, bool firesAtOnce) : m_state(std::make_shared<State>()) {
        m_state->firesAtOnce = firesAtOnce;
        service.setRequestClock({[state = m_state] { return state->now; },
                                 [state = m_state](int ms, CancellationToken token) -> QCoro::Task<bool> {
                                     state->waits.push_back(ms);
                                     QTimer timer;
                                     timer.setSingleShot(true);
                                     timer.start(24 * 3600 * 1000);  // until fired
                                     state->pending.push_back({state->now + ms, &timer});
                                     if (state->firesAtOnce) state->fire(state->pending.size() - 1);
                                     co_await timer;
                                     co_return !token.isCancelled();
                                 }});
    }

    // The lengths of the waits asked for so far, in order.
    std::vector<int> waits() const { return m_state->waits; }
    void clearWaits() { m_state->waits.clear(); }
    size_t pendingCount() const { return m_state->pending.size(); }
    // Ends the wait that is due first.
    void fireNext() {
        if (m_state->pending.empty()) return;
        const auto first = std::min_element(m_state->pending.begin(), m_state->pending.end(),
                                            [](const Pending& a, const Pending& b) { return a.due < b.due; });
        m_state->fire(static_cast<size_t>(first - m_state->pending.begin()));
    }
    void advance(qint64 ms) { m_state->now += ms; }

private:
    struct Pending {
        qint64 due;
        QTimer* timer;
    };
    struct State {
        qint64 now = 0;
        bool firesAtOnce = false;
        std::vector<int> waits;
        std::vector<Pending> pending;
        void fire(size_t index) {
            now = std::max(now, pending[index].due);
            pending[index].timer->start(0);
            pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(index));
        }
    };
    std::shared_ptr<State> m_state;
};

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
