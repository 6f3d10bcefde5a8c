#include "enhancement/ai_service.h"

#include "cloud/cloud_http.h"
#include "model/credentials/ai_service_key_check.h"
#include "enhancement/apple_foundation_model_service.h"
#include "enhancement/llama_local_model_service.h"
#include "enhancement/ollama_service.h"
#include "model/credentials/api_key_manager.h"
#include "model/credentials/key_check.h"
#include "model/settings/settings_keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/notifications/notification_center.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

#include <algorithm>

namespace quillsong {
namespace {

constexpr int kTestTimeoutMs = 60000;
constexpr int kFetchTimeoutMs = 60000;

QString selectedModelKey(AIProvider provider) { return settings::selectedModel(toText(provider)); }

// An address that can be sent to: a web address with a host.
std::optional<QUrl> usableURL(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty()) return std::nullopt;
    return url;
}

bool fitsInHeader(const QString& key) {
    return std::none_of(key.begin(), key.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

// A request that carries a key (cloud::makeRequest never follows a redirect).
QNetworkRequest keyRequest(const QUrl& url, int timeoutMs) {
    return cloud::makeRequest(url, cloud::requestTimeoutMs(timeoutMs));
}

QJsonArray testMessages() {
    return QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                  {QStringLiteral("content"), QStringLiteral("test")}}};
}

std::optional<QString> utf8Text(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

struct TestRequest {
    QByteArray verb;
    QNetworkRequest request;
    QByteArray body;
};

// Sorted by Unicode scalar values.
void sortByScalars(QStringList& names) {
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.toStdU32String() < b.toStdU32String(); });
}

}  // namespace

AIService::AIService(UserDefaults& defaults, APIKeyManager& keys, LlamaLocalModelService* localModels, QObject* parent)
    : QObject(parent),
      m_defaults(defaults),
      m_keys(keys),
      m_localModels(localModels),
      m_customBaseURL(defaults.stringValue(settings::customProviderBaseURL).value_or(QString())),
      m_customModel(defaults.stringValue(settings::customProviderModel).value_or(QString())) {
    if (m_defaults.stringValue(settings::selectedAIProvider) == QStringLiteral("GROQ"))
        m_defaults.set(settings::selectedAIProvider, QStringLiteral("Groq"));
    m_selectedProvider = aiProviderFromText(m_defaults.stringValue(settings::selectedAIProvider).value_or(QString()))
                             .value_or(AIProvider::gemini);
    if (m_keys.isEnvironmentPending()) {
        // The login shell's environment is still being read: the key state follows it,
        // so that constructing the service never waits for the shell.
        m_isAPIKeyValid = false;
        m_keys.afterEnvironment(this, [this] {
            loadKeyState(false);
            Q_EMIT changed();
        });
    } else {
        loadKeyState(false);
    }
    loadSelectedModels();
    m_openRouterModels = loadList(settings::openRouterModels);
    m_vercelModels = loadList(settings::vercelAIGatewayModels);
    m_huggingFaceModels = loadList(settings::huggingFaceModels);
    // Views showing key state refresh when the key store changes.
    connect(&m_keys, &APIKeyManager::envKeyValidationResultsChanged, this, &AIService::changed);
    connect(&m_keys, &APIKeyManager::isValidatingEnvKeysChanged, this, &AIService::changed);
    // A key stored or removed elsewhere (a model card, another page) counts at once.
    connect(&m_keys, &APIKeyManager::apiKeyChanged, this, &AIService::keyStoreChanged);
}

void AIService::keyStoreChanged(const QString& provider) {
    if (m_writingKey || provider.compare(toText(m_selectedProvider), Qt::CaseInsensitive) != 0) return;
    loadKeyState(false);
    Q_EMIT changed();
    NotificationCenter::defaultCenter().post(Notifications::aiProviderKeyChanged);
}

AIService::~AIService() = default;

void AIService::setCustomBaseURL(const QString& url) {
    m_customBaseURL = url;
    m_defaults.set(settings::customProviderBaseURL, url);
    Q_EMIT changed();
}

void AIService::setCustomModel(const QString& model) {
    m_customModel = model;
    m_defaults.set(settings::customProviderModel, model);
    Q_EMIT changed();
}

void AIService::setSelectedProvider(AIProvider provider) {
    m_selectedProvider = provider;
    m_defaults.set(settings::selectedAIProvider, toText(provider));
    loadKeyState(true);
    if (provider == AIProvider::vercelAIGateway) fetchVercelAIGatewayModels();
    if (provider == AIProvider::huggingFace) fetchHuggingFaceModels();
    Q_EMIT changed();
    NotificationCenter::defaultCenter().post(Notifications::appSettingsDidChange);
}

void AIService::loadKeyState(bool startTasks) {
    ++m_keyStateGeneration;  // a test still in flight belongs to the state being replaced
    m_isVerifyingEnvKey = false;
    const AIProvider provider = m_selectedProvider;
    if (!requiresAPIKey(provider)) {
        m_apiKey.clear();
        m_isAPIKeyValid = true;
        if (startTasks && provider == AIProvider::ollama) connectAndRefreshOllama();
        return;
    }
    const QString name = toText(provider);
    const std::optional<QString> key = m_keys.getAPIKey(name);
    if (!key) {
        m_apiKey.clear();
        m_isAPIKeyValid = false;
        return;
    }
    m_apiKey = *key;
    if (m_keys.apiKeySource(name) == APIKeySource::environment) {
        m_isAPIKeyValid = false;
        verifyEnvironmentKey(*key);
    } else {
        m_isAPIKeyValid = true;
    }
}

void AIService::loadSelectedModels() {
    for (AIProvider provider : allAIProviders()) {
        const std::optional<QString> model = m_defaults.stringValue(selectedModelKey(provider));
        if (model && !model->isEmpty()) m_selectedModels[provider] = *model;
    }
}

QStringList AIService::loadList(const QString& key) const {
    return m_defaults.stringArray(key).value_or(QStringList());
}

OllamaService& AIService::ollama() const {
    if (!m_ollamaService) m_ollamaService = std::make_unique<OllamaService>(m_defaults);
    return *m_ollamaService;
}

OllamaService& AIService::ollamaService() { return ollama(); }

AppleFoundationModelService& AIService::appleFoundationModelService() {
    if (!m_appleFoundationModelService) m_appleFoundationModelService = std::make_unique<AppleFoundationModelService>();
    return *m_appleFoundationModelService;
}

QString AIService::currentModel() const { return currentModel(m_selectedProvider); }

QString AIService::currentModel(AIProvider provider) const {
    const auto found = m_selectedModels.find(provider);
    if (found != m_selectedModels.end() && !found->second.isEmpty()) {
        if (provider == AIProvider::ollama) return found->second;
        if (availableModels(provider).contains(found->second)) return found->second;
    }
    return defaultModel(provider, m_defaults);
}

QStringList AIService::availableModels(AIProvider provider) const {
    switch (provider) {
    case AIProvider::ollama: {
        QStringList names;
        for (const OllamaModel& model : ollama().availableModels()) names.append(model.name);
        return names;
    }
    case AIProvider::openRouter: return m_openRouterModels;
    case AIProvider::vercelAIGateway: return m_vercelModels;
    case AIProvider::huggingFace: return m_huggingFaceModels;
    default: return quillsong::availableModels(provider);
    }
}

void AIService::selectModel(const QString& model) {
    if (model.isEmpty()) return;
    m_selectedModels[m_selectedProvider] = model;
    m_defaults.set(selectedModelKey(m_selectedProvider), model);
    if (m_selectedProvider == AIProvider::ollama) updateSelectedOllamaModel(model);
    Q_EMIT changed();
    NotificationCenter::defaultCenter().post(Notifications::appSettingsDidChange);
}

QList<AIProvider> AIService::connectedProviders() const {
    QList<AIProvider> usable;
    const QHash<QString, bool> envResults = m_keys.envKeyValidationResults();
    for (AIProvider provider : allAIProviders()) {
        switch (provider) {
        case AIProvider::apple:
            if (AppleFoundationModelService::isSystemModelSupported() &&
                AppleFoundationModelService::foundationModelAvailability() == FoundationModelAvailability::available)
                usable.append(provider);
            break;
        case AIProvider::ollama:
            if (m_ollamaService && m_ollamaService->isConnected()) usable.append(provider);
            break;
        case AIProvider::mlxLocal:
            // The local runtime answers while one of its models is in memory.
            if (m_localModels && m_localModels->hasModelContainer()) usable.append(provider);
            break;
        default: {
            const QString name = toText(provider);
            const APIKeySource source = m_keys.apiKeySource(name);
            if (source == APIKeySource::keychain ||
                (source == APIKeySource::environment && envResults.value(name.toLower(), false)))
                usable.append(provider);
        }
        }
    }
    return usable;
}

QCoro::Task<KeyVerification> AIService::testKey(QString key) const {
    return testKey(std::move(key), m_selectedProvider);
}

QCoro::Task<KeyVerification> AIService::testKey(QString key, AIProvider provider) const {
    if (!requiresAPIKey(provider)) co_return KeyVerification{true, std::nullopt};
    if (!fitsInHeader(key))
        co_return KeyVerification{false, QStringLiteral("The key contains characters that cannot be sent.")};

    const QByteArray keyBytes = key.toUtf8();
    auto hostURL = [provider, &defaults = m_defaults](const char* path) {
        return usableURL(aiProviderHost(provider, defaults) + QLatin1String(path));
    };
    std::optional<TestRequest> test;
    switch (provider) {
    case AIProvider::mistral:
        if (const auto url = hostURL("/v1/models")) {
            test = TestRequest{"GET", keyRequest(*url, kTestTimeoutMs), {}};
            test->request.setRawHeader("Authorization", "Bearer " + keyBytes);
        }
        break;
    case AIProvider::elevenLabs:
        if (const auto url = hostURL("/v1/user")) {
            test = TestRequest{"GET", keyRequest(*url, kTestTimeoutMs), {}};
            test->request.setRawHeader("Content-Type", "application/json");
            test->request.setRawHeader("xi-api-key", keyBytes);
        }
        break;
    case AIProvider::deepgram: {
        // The check the transcription side makes, with its fallback for a retired path.
        auto checking = checkKeyAtEndpoint(*keyCheckEndpoint(provider), key,
                                           std::chrono::milliseconds(cloud::requestTimeoutMs(kTestTimeoutMs)),
                                           aiProviderHost(provider, m_defaults));
        const std::optional<KeyCheckAnswer> answer = co_await std::move(checking);
        if (!answer) co_return KeyVerification{false, QStringLiteral("Invalid provider URL")};
        if (answer->ok()) co_return KeyVerification{true, std::nullopt};
        if (!answer->isHTTP) co_return KeyVerification{false, cloud::redacted(answer->error, key)};
        const std::optional<QString> body = utf8Text(answer->body);
        if (!body) co_return KeyVerification{false, std::nullopt};
        co_return KeyVerification{false, cloud::redacted(*body, key)};
    }
    case AIProvider::soniox:
        if (const auto url = hostURL("/v1/files")) {
            test = TestRequest{"GET", keyRequest(*url, kTestTimeoutMs), {}};
            test->request.setRawHeader("Authorization", "Bearer " + keyBytes);
            test->request.setRawHeader("Accept", "application/json");
        }
        break;
    case AIProvider::anthropic:
        if (const auto url = usableURL(baseURL(provider, m_defaults))) {
            const QJsonObject body{{QStringLiteral("model"), currentModel(provider)},
                                   {QStringLiteral("max_tokens"), 1024},
                                   {QStringLiteral("system"), QStringLiteral("You are a test system.")},
                                   {QStringLiteral("messages"), testMessages()}};
            test = TestRequest{"POST", keyRequest(*url, kTestTimeoutMs),
                               QJsonDocument(body).toJson(QJsonDocument::Compact)};
            test->request.setRawHeader("Content-Type", "application/json");
            test->request.setRawHeader("x-api-key", keyBytes);
            test->request.setRawHeader("anthropic-version", "2023-06-01");
        }
        break;
    default:
        if (const auto url = usableURL(baseURL(provider, m_defaults))) {
            const QJsonObject body{{QStringLiteral("model"), currentModel(provider)},
                                   {QStringLiteral("messages"), testMessages()}};
            test = TestRequest{"POST", keyRequest(*url, kTestTimeoutMs),
                               QJsonDocument(body).toJson(QJsonDocument::Compact)};
            test->request.setRawHeader("Content-Type", "application/json");
            test->request.setRawHeader("Authorization", "Bearer " + keyBytes);
        }
        break;
    }
    if (!test) co_return KeyVerification{false, QStringLiteral("Invalid provider URL")};

    const bool isElevenLabs = provider == AIProvider::elevenLabs;
    HttpAnswer answer;
    try {
        auto sending = cloud::send(test->verb, test->request, test->body, {});
        answer = co_await std::move(sending);
    } catch (const TranscriptionError& error) {
        if (isElevenLabs) co_return KeyVerification{false, std::nullopt};
        co_return KeyVerification{false, cloud::redacted(error.localizedDescription(), key)};
    }
    if (answer.status == 200) co_return KeyVerification{true, std::nullopt};
    if (answer.status == 0) co_return KeyVerification{false, std::nullopt};
    // The server's own words, with the key masked should it echo it.
    const std::optional<QString> body = utf8Text(answer.body);
    if (!body) co_return KeyVerification{false, std::nullopt};
    co_return KeyVerification{false, cloud::redacted(*body, key)};
}

void AIService::applyKeyVerification(AIProvider provider, const QString& key, KeyVerification& result) {
    if (result.isValid) {
        // The key is stored for the provider it was tested with; the key state only
        // follows when that provider is still the selected one.
        m_writingKey = true;
        const bool saved = m_keys.saveAPIKey(key, toText(provider));
        m_writingKey = false;
        if (!saved) {
            result = KeyVerification{false, QStringLiteral("The key works, but it could not be saved in the keyring.")};
            if (provider == m_selectedProvider) {
                m_isAPIKeyValid = false;
                Q_EMIT changed();
            }
            return;
        }
        if (provider == m_selectedProvider) {
            ++m_keyStateGeneration;
            m_isVerifyingEnvKey = false;
            m_apiKey = key;
            m_isAPIKeyValid = true;
        }
        Q_EMIT changed();
        NotificationCenter::defaultCenter().post(Notifications::aiProviderKeyChanged);
    } else if (provider == m_selectedProvider) {
        m_isAPIKeyValid = false;
        Q_EMIT changed();
    }
}

void AIService::verifyAPIKey(const QString& key,
                             std::function<void(bool isValid, std::optional<QString> message)> completion) {
    if (!requiresAPIKey(m_selectedProvider)) {
        if (completion) completion(true, std::nullopt);
        return;
    }
    runVerification(key, m_selectedProvider, std::move(completion));
}

QCoro::Task<void> AIService::runVerification(QString key, AIProvider provider,
                                             std::function<void(bool, std::optional<QString>)> completion) {
    QPointer<AIService> self(this);
    auto testing = testKey(key);
    const KeyVerification result = co_await std::move(testing);
    if (!self) co_return;
    KeyVerification applied = result;
    applyKeyVerification(provider, key, applied);
    if (completion) completion(applied.isValid, applied.message);
}

QCoro::Task<KeyVerification> AIService::verifyAPIKeyAsync(QString key) {
    if (!requiresAPIKey(m_selectedProvider)) co_return KeyVerification{true, std::nullopt};
    QPointer<AIService> self(this);
    const AIProvider provider = m_selectedProvider;
    auto testing = testKey(key);
    KeyVerification result = co_await std::move(testing);
    if (self) self->applyKeyVerification(provider, key, result);
    co_return result;
}

QCoro::Task<KeyVerification> AIService::verifyAndSaveKey(AIProvider provider, QString key) {
    if (!requiresAPIKey(provider)) co_return KeyVerification{true, std::nullopt};
    QPointer<AIService> self(this);
    auto testing = testKey(key, provider);
    KeyVerification result = co_await std::move(testing);
    if (self) self->applyKeyVerification(provider, key, result);
    co_return result;
}

bool AIService::removeKey(AIProvider provider) {
    if (!requiresAPIKey(provider)) return true;
    m_writingKey = true;
    const bool removed = m_keys.deleteAPIKey(toText(provider));
    m_writingKey = false;
    if (provider == m_selectedProvider) {
        loadKeyState(false);  // an environment key may take over
    }
    Q_EMIT changed();
    if (removed) NotificationCenter::defaultCenter().post(Notifications::aiProviderKeyChanged);
    return removed;
}

void AIService::verifyEnvironmentKey(const QString& key) {
    m_isVerifyingEnvKey = true;
    if (!requiresAPIKey(m_selectedProvider)) {
        m_isAPIKeyValid = true;
        m_isVerifyingEnvKey = false;
        Q_EMIT changed();
        return;
    }
    Q_EMIT changed();
    [](QPointer<AIService> self, QString key, quint64 generation) -> QCoro::Task<void> {
        auto testing = self->testKey(key);
        const KeyVerification result = co_await std::move(testing);
        // Dropped when the service is gone or its key state was reloaded meanwhile.
        if (!self || self->m_keyStateGeneration != generation) co_return;
        self->m_isAPIKeyValid = result.isValid;
        self->m_isVerifyingEnvKey = false;
        Q_EMIT self->changed();
    }(QPointer<AIService>(this), key, m_keyStateGeneration);
}

QCoro::Task<bool> AIService::validateKeyAtEndpoint(QString key, AIProvider provider) {
    return quillsong::validateKeyAtEndpoint(std::move(key), provider);
}

void AIService::clearAPIKey() {
    if (!requiresAPIKey(m_selectedProvider)) return;
    ++m_keyStateGeneration;
    m_isVerifyingEnvKey = false;
    m_apiKey.clear();
    m_isAPIKeyValid = false;
    m_writingKey = true;
    m_keys.deleteAPIKey(toText(m_selectedProvider));
    m_writingKey = false;
    Q_EMIT changed();
    NotificationCenter::defaultCenter().post(Notifications::aiProviderKeyChanged);
}

void AIService::checkOllamaConnection(std::function<void(bool connected)> completion) {
    runOllamaCheck(std::move(completion));
}

QCoro::Task<void> AIService::runOllamaCheck(std::function<void(bool)> completion) {
    QPointer<AIService> self(this);
    auto checking = ollamaService().checkConnection();
    co_await std::move(checking);
    if (self && completion) completion(ollamaService().isConnected());
}

QCoro::Task<void> AIService::connectAndRefreshOllama() {
    QPointer<AIService> self(this);
    auto checking = ollamaService().checkConnection();
    co_await std::move(checking);
    if (!self) co_return;
    auto refreshing = self->ollamaService().refreshModels();
    co_await std::move(refreshing);
    if (self) Q_EMIT self->changed();
}

void AIService::updateOllamaBaseURL(const QString& url) {
    ollamaService().setBaseURL(url);
    m_defaults.set(settings::ollamaBaseURL, url);
    Q_EMIT changed();
}

void AIService::updateSelectedOllamaModel(const QString& model) {
    ollamaService().setSelectedModel(model);
    m_defaults.set(settings::ollamaSelectedModel, model);
    Q_EMIT changed();
}

QCoro::Task<void> AIService::fetchOpenRouterModels() { return fetchModels(FetchedList::openRouter); }
QCoro::Task<void> AIService::fetchVercelAIGatewayModels() { return fetchModels(FetchedList::vercel); }
QCoro::Task<void> AIService::fetchHuggingFaceModels() { return fetchModels(FetchedList::huggingFace); }

QCoro::Task<void> AIService::fetchModels(FetchedList which) {
    QPointer<AIService> self(this);
    const AIProvider provider = which == FetchedList::openRouter ? AIProvider::openRouter
                                : which == FetchedList::vercel   ? AIProvider::vercelAIGateway
                                                                 : AIProvider::huggingFace;
    const QString path =
        which == FetchedList::openRouter ? QStringLiteral("/api/v1/models") : QStringLiteral("/v1/models");
    std::optional<QString> key;
    if (which != FetchedList::openRouter) {
        key = m_keys.getAPIKey(toText(provider));
        if (!key) co_return;
    }

    std::optional<QStringList> names;
    if (const auto url = usableURL(aiProviderHost(provider, m_defaults) + path); url && (!key || fitsInHeader(*key))) {
        QNetworkRequest request = keyRequest(*url, kFetchTimeoutMs);
        request.setRawHeader("Content-Type", "application/json");
        if (key) request.setRawHeader("Authorization", "Bearer " + key->toUtf8());
        try {
            auto sending = cloud::send("GET", request, {}, {});
            const HttpAnswer answer = co_await std::move(sending);
            const QJsonDocument document = QJsonDocument::fromJson(answer.body);
            const QJsonValue data = document.object().value(QLatin1String("data"));
            if (answer.status == 200 && document.isObject() && data.isArray()) {
                QStringList found;
                bool allObjects = true;
                for (const QJsonValue& entry : data.toArray()) {
                    if (!entry.isObject()) {
                        allObjects = false;
                        break;
                    }
                    if (const QJsonValue id = entry.toObject().value(QLatin1String("id")); id.isString())
                        found.append(id.toString());
                }
                if (allObjects) names = found;
            }
        } catch (const TranscriptionError&) {}
    }
    if (!self) co_return;

    QStringList list = names.value_or(QStringList());
    sortByScalars(list);
    const QString settingKey = which == FetchedList::openRouter ? settings::openRouterModels
                               : which == FetchedList::vercel   ? settings::vercelAIGatewayModels
                                                                : settings::huggingFaceModels;
    QStringList& target = which == FetchedList::openRouter ? m_openRouterModels
                          : which == FetchedList::vercel   ? m_vercelModels
                                                           : m_huggingFaceModels;
    target = list;
    m_defaults.set(settingKey, list);
    if (names && provider == m_selectedProvider && currentModel() == defaultModel(provider, m_defaults) &&
        !list.isEmpty())
        selectModel(list.first());
    Q_EMIT changed();
}

}  // namespace quillsong
