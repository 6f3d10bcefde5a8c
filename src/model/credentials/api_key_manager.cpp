#include "model/credentials/api_key_manager.h"

#include "model/ai_provider.h"
#include "model/credentials/ai_service_key_check.h"
#include "model/credentials/keychain_service.h"
#include "model/credentials/shell_environment_reader.h"
#include "model/settings/settings_keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"

#include <QCoroFuture>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QStringDecoder>
#include <QtConcurrent>

#include <memory>

namespace quillsong {
namespace {

const Log& logger() {
    static const Log log("APIKeyManager");
    return log;
}

// Every item of this manager is written, read and deleted as synchronizable.
constexpr bool kSynchronizable = true;

struct ProviderNames {
    const char* lowered;
    const char* account;
    const char* environment;  // nullptr: none
    const char* legacy;       // nullptr: the name as written + "APIKey"
};

constexpr ProviderNames kProviders[] = {
    {"groq", "groqAPIKey", "GROQ_API_KEY", "GROQAPIKey"},
    {"deepgram", "deepgramAPIKey", "DEEPGRAM_API_KEY", "DeepgramAPIKey"},
    {"cerebras", "cerebrasAPIKey", "CEREBRAS_API_KEY", "CerebrasAPIKey"},
    {"gemini", "geminiAPIKey", "GEMINI_API_KEY", "GeminiAPIKey"},
    {"mistral", "mistralAPIKey", "MISTRAL_API_KEY", "MistralAPIKey"},
    {"elevenlabs", "elevenLabsAPIKey", "ELEVENLABS_API_KEY", "ElevenLabsAPIKey"},
    {"soniox", "sonioxAPIKey", "SONIOX_API_KEY", "SonioxAPIKey"},
    {"openai", "openAIAPIKey", "OPENAI_API_KEY", "OpenAIAPIKey"},
    {"anthropic", "anthropicAPIKey", "ANTHROPIC_API_KEY", "AnthropicAPIKey"},
    {"openrouter", "openRouterAPIKey", "OPENROUTER_API_KEY", "OpenRouterAPIKey"},
    {"grok (xai)", "grokAPIKey", "XAI_API_KEY", nullptr},
    {"vercel ai gateway", "vercelAIGatewayAPIKey", "VERCEL_API_KEY", nullptr},
    {"huggingface", "huggingFaceAPIKey", "HF_TOKEN", nullptr},
    {"z.ai", "zaiAPIKey", "ZAI_API_KEY", nullptr},
    {"kimi (moonshot)", "kimiAPIKey", "MOONSHOT_API_KEY", nullptr},
};

const ProviderNames* namesOf(const QString& provider) {
    const QString lowered = provider.toLower();
    for (const ProviderNames& row : kProviders)
        if (lowered == QLatin1String(row.lowered)) return &row;
    return nullptr;
}

std::optional<QString> nonEmpty(std::optional<QString> text) {
    if (text && text->isEmpty()) return std::nullopt;
    return text;
}

std::optional<QString> decodeUTF8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringConverter::Utf8);
    QString text = decoder(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

}  // namespace

APIKeyManager::APIKeyManager(KeychainService& keychain, UserDefaults& defaults, ShellEnvironmentReader& shell,
                             QObject* parent)
    : QObject(parent), m_keychain(keychain), m_defaults(defaults), m_shell(shell) {
    migrateKeysToKeychain();
}

QString APIKeyManager::keychainAccount(const QString& provider) {
    if (const ProviderNames* names = namesOf(provider)) return QLatin1String(names->account);
    return provider.toLower() + QStringLiteral("APIKey");
}

QString APIKeyManager::legacyDefaultsKey(const QString& provider) {
    if (const ProviderNames* names = namesOf(provider); names && names->legacy) return QLatin1String(names->legacy);
    return provider + QStringLiteral("APIKey");
}

std::optional<QString> APIKeyManager::environmentVariableName(const QString& provider) {
    if (const ProviderNames* names = namesOf(provider); names && names->environment)
        return QString::fromLatin1(names->environment);
    return std::nullopt;
}

QString APIKeyManager::customModelAccount(const QUuid& modelID) {
    return QStringLiteral("customModel_") + modelID.toString(QUuid::WithoutBraces).toUpper() +
           QStringLiteral("_APIKey");
}

bool APIKeyManager::useEnvironmentAPIKeys() const {
    const QVariant value = m_defaults.object(settings::useEnvironmentAPIKeys);
    if (value.typeId() != QMetaType::Bool) return true;
    return value.toBool();
}

std::optional<QString> APIKeyManager::readKeychainText(const QString& account) const {
    const std::optional<QByteArray> bytes = m_keychain.getData(account, kSynchronizable);
    if (!bytes) return std::nullopt;
    return decodeUTF8(*bytes);
}

APIKeyManager::Lookup APIKeyManager::lookup(const QString& provider) const {
    Lookup found;
    found.keychain = nonEmpty(readKeychainText(keychainAccount(provider)));
    if (!found.keychain) found.legacy = nonEmpty(m_defaults.stringValue(legacyDefaultsKey(provider)));
    return found;
}

std::optional<QString> APIKeyManager::environmentValue(const QString& provider) const {
    if (!useEnvironmentAPIKeys()) return std::nullopt;
    const std::optional<QString> variable = environmentVariableName(provider);
    if (!variable) return std::nullopt;
    if (const QString value = qEnvironmentVariable(variable->toLatin1().constData()); !value.isEmpty()) return value;
    return nonEmpty(m_shell.value(*variable));
}

bool APIKeyManager::isEnvironmentPending() const { return useEnvironmentAPIKeys() && m_shell.isLoading(); }

void APIKeyManager::afterEnvironment(QObject* context, std::function<void()> ready) {
    auto* watcher = new QFutureWatcher<void>(context);
    connect(watcher, &QFutureWatcherBase::finished, context, [watcher, ready = std::move(ready)] {
        watcher->deleteLater();
        ready();
    });
    ShellEnvironmentReader* shell = &m_shell;
    watcher->setFuture(QtConcurrent::run([shell] { shell->count(); }));
}

APIKeySource APIKeyManager::sourceOf(const QString& provider, const Lookup& found) const {
    if (found.keychain || found.legacy) return APIKeySource::keychain;
    return environmentValue(provider) ? APIKeySource::environment : APIKeySource::none;
}

std::optional<QString> APIKeyManager::getAPIKey(const QString& provider) {
    const Lookup found = lookup(provider);
    if (found.keychain) return found.keychain;
    if (found.legacy) {
        const QString legacyKey = legacyDefaultsKey(provider);
        logger().info(QStringLiteral("Migrating %1 to Keychain").arg(legacyKey));
        if (m_keychain.saveString(*found.legacy, keychainAccount(provider), kSynchronizable))
            m_defaults.removeObject(legacyKey);
        return found.legacy;
    }
    return environmentValue(provider);
}

APIKeySource APIKeyManager::apiKeySource(const QString& provider) const { return sourceOf(provider, lookup(provider)); }

bool APIKeyManager::saveAPIKey(const QString& key, const QString& provider) {
    const QString account = keychainAccount(provider);
    const bool saved = m_keychain.saveString(key, account, kSynchronizable);
    if (saved) {
        logger().info(QStringLiteral("Saved API key for provider: %1 with key: %2").arg(provider, account));
        m_defaults.removeObject(legacyDefaultsKey(provider));
        Q_EMIT apiKeyChanged(provider);
    }
    return saved;
}

bool APIKeyManager::deleteAPIKey(const QString& provider) {
    const bool deleted = m_keychain.deleteItem(keychainAccount(provider), kSynchronizable);
    m_defaults.removeObject(legacyDefaultsKey(provider));
    if (deleted) {
        logger().info(QStringLiteral("Deleted API key for provider: %1").arg(provider));
        Q_EMIT apiKeyChanged(provider);
    }
    return deleted;
}

std::optional<QString> APIKeyManager::getCustomModelAPIKey(const QUuid& modelID) {
    return readKeychainText(customModelAccount(modelID));
}

bool APIKeyManager::saveCustomModelAPIKey(const QString& key, const QUuid& modelID) {
    const bool saved = m_keychain.saveString(key, customModelAccount(modelID), kSynchronizable);
    if (saved)
        logger().info(
            QStringLiteral("Saved API key for custom model: %1").arg(modelID.toString(QUuid::WithoutBraces).toUpper()));
    return saved;
}

bool APIKeyManager::deleteCustomModelAPIKey(const QUuid& modelID) {
    const bool deleted = m_keychain.deleteItem(customModelAccount(modelID), kSynchronizable);
    if (deleted)
        logger().info(QStringLiteral("Deleted API key for custom model: %1")
                          .arg(modelID.toString(QUuid::WithoutBraces).toUpper()));
    return deleted;
}

bool APIKeyManager::environmentKeyValidation(const QString& provider) const {
    switch (apiKeySource(provider)) {
    case APIKeySource::keychain: return true;
    case APIKeySource::environment: return m_envKeyValidationResults.value(provider.toLower(), false);
    case APIKeySource::none: return false;
    }
    return false;
}

void APIKeyManager::migrateKeysToKeychain() {
    if (m_defaults.boolValue(settings::apiKeyMigrationToKeychainCompleted_v2)) return;
    logger().info(QStringLiteral("Starting API key migration"));
    long migrated = 0;
    for (const ProviderNames& row : kProviders) {
        if (!row.legacy) continue;
        const QString legacyKey = QLatin1String(row.legacy);
        const std::optional<QString> value = nonEmpty(m_defaults.stringValue(legacyKey));
        if (!value) continue;
        if (m_keychain.saveString(*value, QLatin1String(row.account), kSynchronizable)) {
            m_defaults.removeObject(legacyKey);
            ++migrated;
        } else {
            logger().error(QStringLiteral("Failed to migrate %1").arg(legacyKey));
        }
    }
    migrateLegacyCustomModelKeys();
    m_defaults.set(settings::apiKeyMigrationToKeychainCompleted_v2, true);
    logger().info(QStringLiteral("Migration completed. Migrated %1 API keys.").arg(migrated));
}

void APIKeyManager::migrateLegacyCustomModelKeys() {
    const QString& settingsKey = settings::customCloudModels;
    const QVariant stored = m_defaults.object(settingsKey);
    if (!stored.isValid()) return;
    const bool storedAsText = stored.typeId() == QMetaType::QString;
    const QByteArray data = storedAsText ? stored.toString().toUtf8() : stored.toByteArray();

    auto fail = [](const QString& why) {
        logger().error(QStringLiteral("Failed to decode legacy custom models: %1").arg(why));
    };
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError) return fail(parseError.errorString());
    if (!document.isArray()) return fail(QStringLiteral("the list is not a JSON array"));

    // Decode every entry first: one entry that is not a legacy model stops the migration.
    QJsonArray entries = document.array();
    QList<QUuid> ids;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QJsonObject entry = entries.at(i).toObject();
        const QUuid id = QUuid::fromString(entry.value(QLatin1String("id")).toString());
        if (!entries.at(i).isObject() || id.isNull())
            return fail(QStringLiteral("entry %1 has no valid \"id\"").arg(i));
        if (!entry.value(QLatin1String("apiKey")).isString())
            return fail(QStringLiteral("entry %1 has no \"apiKey\"").arg(i));
        ids.append(id);
    }

    bool changed = false;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        QJsonObject entry = entries.at(i).toObject();
        const QString key = entry.value(QLatin1String("apiKey")).toString();
        if (key.isEmpty()) continue;
        const QString account = customModelAccount(ids.at(i));
        if (m_keychain.saveString(key, account, kSynchronizable)) {
            // Stored: the key leaves the settings right away.
            entry.remove(QLatin1String("apiKey"));
            entries.replace(i, entry);
            changed = true;
        } else {
            logger().error(QStringLiteral("Failed to migrate %1").arg(account));
        }
    }
    if (!changed) return;
    const QByteArray rewritten = QJsonDocument(entries).toJson(QJsonDocument::Compact);
    m_defaults.set(settingsKey, storedAsText ? QVariant(QString::fromUtf8(rewritten)) : QVariant(rewritten));
}

void APIKeyManager::setValidating(bool validating) {
    if (m_isValidatingEnvKeys == validating) return;
    m_isValidatingEnvKeys = validating;
    Q_EMIT isValidatingEnvKeysChanged(validating);
}

void APIKeyManager::validateEnvironmentKeys() {
    if (!useEnvironmentAPIKeys()) return;
    QMetaObject::invokeMethod(
        this, [this] { setValidating(true); }, Qt::QueuedConnection);
    runEnvironmentCheck();  // runs on by itself; results arrive on this thread
}

QCoro::Task<void> APIKeyManager::runEnvironmentCheck() {
    QPointer<APIKeyManager> self(this);
    const auto& providers = environmentCheckedAIProviders();

    // The keychain is read off this thread; settings and environment are read here.
    QStringList accounts;
    for (AIProvider provider : providers) accounts.append(keychainAccount(toText(provider)));
    KeychainService* keychain = &m_keychain;
    ShellEnvironmentReader* shell = &m_shell;
    // Named, not a temporary inside co_await: g++ 12 destroys such temporaries twice.
    QFuture<QList<std::optional<QString>>> reading = QtConcurrent::run([keychain, shell, accounts] {
        shell->count();  // waits there, not here, for a shell read still running
        QList<std::optional<QString>> texts;
        for (const QString& account : accounts) {
            const auto bytes = keychain->getData(account, kSynchronizable);
            texts.append(bytes ? nonEmpty(decodeUTF8(*bytes)) : std::nullopt);
        }
        return texts;
    });
    const QList<std::optional<QString>> keychainTexts = co_await reading;
    if (!self) co_return;

    struct Pending {
        int remaining = 0;
    };
    auto pending = std::make_shared<Pending>();
    auto finish = [self] {
        if (!self) return;
        self->setValidating(false);
        logger().info(QStringLiteral("Environment key validation completed: %1 keys validated")
                          .arg(self->m_envKeyValidationResults.size()));
    };

    QList<std::pair<AIProvider, QString>> checks;
    for (qsizetype i = 0; i < qsizetype(providers.size()); ++i) {
        const QString name = toText(providers[i]);
        Lookup found;
        found.keychain = keychainTexts.at(i);
        if (!found.keychain) found.legacy = nonEmpty(m_defaults.stringValue(legacyDefaultsKey(name)));
        if (sourceOf(name, found) != APIKeySource::environment) continue;
        if (const std::optional<QString> key = environmentValue(name)) checks.append({providers[i], *key});
    }
    pending->remaining = int(checks.size());
    if (checks.isEmpty()) {
        // Behind the scheduled start, so the flag still goes up and down.
        QMetaObject::invokeMethod(this, finish, Qt::QueuedConnection);
        co_return;
    }
    for (const auto& [provider, key] : checks) {
        validateKeyAtEndpoint(key, provider).then([self, provider, pending, finish](bool valid) {
            if (!self) return;
            self->m_envKeyValidationResults.insert(toText(provider).toLower(), valid);
            Q_EMIT self->envKeyValidationResultsChanged();
            if (--pending->remaining == 0) finish();
        });
    }
}

}  // namespace quillsong
