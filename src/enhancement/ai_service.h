#pragma once
// The user's choice of language-model provider for AI enhancement: the provider, the
// model per provider, the selected provider's API key and whether it is known to work,
// the custom endpoint, the local Ollama server and the fetched model lists of
// OpenRouter, Vercel AI Gateway and Hugging Face. Persists all of it in the settings
// and reloads the key state whenever the provider is assigned. Main thread.
#include "model/ai_provider.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace quillsong {

class APIKeyManager;
class AppleFoundationModelService;
class OllamaService;
class LlamaLocalModelService;
class UserDefaults;

// The outcome of a key verification: whether the key works and, when it does not, a
// message for the user (the server's answer, the transport's description or "Invalid
// provider URL"); callers show their own fallback when there is none.
struct KeyVerification {
    bool isValid = false;
    std::optional<QString> message;
};

class AIService : public QObject {
    Q_OBJECT
public:
    // `localModels` runs the local provider (none: it is never usable).
    AIService(UserDefaults& defaults, APIKeyManager& keys, LlamaLocalModelService* localModels = nullptr,
              QObject* parent = nullptr);
    ~AIService() override;

    // Key state of the selected provider.
    QString apiKey() const { return m_apiKey; }
    bool isAPIKeyValid() const { return m_isAPIKeyValid; }
    bool isVerifyingEnvKey() const { return m_isVerifyingEnvKey; }

    // The custom OpenAI-compatible endpoint ("customProviderBaseURL", a full
    // chat-completions URL) and its model ("customProviderModel"); stored on every
    // assignment.
    QString customBaseURL() const { return m_customBaseURL; }
    void setCustomBaseURL(const QString& url);
    QString customModel() const { return m_customModel; }
    void setCustomModel(const QString& model);

    AIProvider selectedProvider() const { return m_selectedProvider; }
    // Every assignment, even of the provider already held, stores it, reloads its key
    // state, starts the fetches it needs and posts "appSettingsDidChange".
    void setSelectedProvider(AIProvider provider);

    // The stored choices, raw value + "SelectedModel".
    const std::map<AIProvider, QString>& selectedModels() const { return m_selectedModels; }
    QStringList openRouterModels() const { return m_openRouterModels; }
    QStringList vercelModels() const { return m_vercelModels; }
    QStringList huggingFaceModels() const { return m_huggingFaceModels; }

    // The model the requests of the selected provider use: the stored choice when it
    // is offered (always for Ollama), else the provider's default model.
    QString currentModel() const;
    // The same for any provider.
    QString currentModel(AIProvider provider) const;
    // What a model picker offers for the provider.
    QStringList availableModels(AIProvider provider) const;
    // Stores the choice for the selected provider; an empty text changes nothing.
    void selectModel(const QString& model);
    // The providers usable now, in catalogue order.
    QList<AIProvider> connectedProviders() const;

    // Verifies a key typed by the user for the selected provider and stores it in the
    // key store when it works (posting "aiProviderKeyChanged"). The completion is
    // dropped when the service is gone before the answer.
    void verifyAPIKey(const QString& key, std::function<void(bool isValid, std::optional<QString> message)> completion);
    // The same as a task; the state changes are applied before it returns.
    QCoro::Task<KeyVerification> verifyAPIKeyAsync(QString key);
    // Tests the selected provider's environment key and sets the key state from it.
    void verifyEnvironmentKey(const QString& key);
    // The selected provider's test request and its reading, without any state change.
    QCoro::Task<KeyVerification> testKey(QString key) const;
    // The same for any provider, whichever is selected.
    QCoro::Task<KeyVerification> testKey(QString key, AIProvider provider) const;
    // Tests a key typed for `provider` and, when it works, stores it for that provider
    // only; the selected provider never changes. A key the keyring refuses to store is
    // reported as a failure. The key state follows when `provider` is the selected one.
    QCoro::Task<KeyVerification> verifyAndSaveKey(AIProvider provider, QString key);
    // Forgets `provider`'s stored key; false when the keyring refused.
    bool removeKey(AIProvider provider);
    // Stateless check of any provider's key against its key-check request.
    static QCoro::Task<bool> validateKeyAtEndpoint(QString key, AIProvider provider);

    // Forgets the selected provider's key (nothing for a provider without one).
    void clearAPIKey();

    // Ollama: connection check (the completion gets isConnected), base URL and model.
    void checkOllamaConnection(std::function<void(bool connected)> completion);
    void updateOllamaBaseURL(const QString& url);
    void updateSelectedOllamaModel(const QString& model);

    // Live model lists; never fail (a failure leaves an empty list).
    QCoro::Task<void> fetchOpenRouterModels();
    QCoro::Task<void> fetchVercelAIGatewayModels();
    QCoro::Task<void> fetchHuggingFaceModels();

    // The local back-ends, created on first use and kept.
    OllamaService& ollamaService();
    LlamaLocalModelService* localModels() const { return m_localModels; }
    UserDefaults& defaults() const { return m_defaults; }
    AppleFoundationModelService& appleFoundationModelService();

Q_SIGNALS:
    // Anything observers show may have changed (key state, provider, models, lists).
    void changed();

private:
    enum class FetchedList { openRouter, vercel, huggingFace };
    void loadKeyState(bool startTasks);
    void loadSelectedModels();
    QStringList loadList(const QString& key) const;
    QCoro::Task<void> fetchModels(FetchedList which);
    QCoro::Task<void> connectAndRefreshOllama();
    QCoro::Task<void> runOllamaCheck(std::function<void(bool)> completion);
    QCoro::Task<void> runVerification(QString key, AIProvider provider,
                                      std::function<void(bool, std::optional<QString>)> completion);
    void applyKeyVerification(AIProvider provider, const QString& key, KeyVerification& result);
    void keyStoreChanged(const QString& provider);
    OllamaService& ollama() const;

    UserDefaults& m_defaults;
    APIKeyManager& m_keys;
    LlamaLocalModelService* m_localModels = nullptr;
    QString m_apiKey;
    bool m_isAPIKeyValid = false;
    bool m_isVerifyingEnvKey = false;
    QString m_customBaseURL;
    QString m_customModel;
    AIProvider m_selectedProvider = AIProvider::gemini;
    std::map<AIProvider, QString> m_selectedModels;
    mutable std::unique_ptr<OllamaService> m_ollamaService;
    std::unique_ptr<AppleFoundationModelService> m_appleFoundationModelService;
    quint64 m_keyStateGeneration = 0;  // bumped by every key-state load
    bool m_writingKey = false;         // our own key-store write is being applied
    QStringList m_openRouterModels;
    QStringList m_vercelModels;
    QStringList m_huggingFaceModels;
};

}  // namespace quillsong
