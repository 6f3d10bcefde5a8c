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
#include <QCoreApplication>
#include <QPointer>
#include <QStringDecoder>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace quillsong {
namespace {

const Log& apiKeyManagerLog() {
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

constexpr ProviderNames kKeyedProviders[] = {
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
    for (const ProviderNames& row : kKeyedProviders)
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

std::atomic<qint64> g_interactiveWaitMs{50};
// An unanswered account is asked again on its next use once this long has passed.
constexpr qint64 kRetryUnansweredMs = 30000;

// One thread, so that writes and look-ups reach the keychain in the order they were
// made. Never destroyed: a call the keyring never answers must not hold up the exit.
QThreadPool& keychainThread() {
    static QThreadPool* pool = [] {
        auto* threads = new QThreadPool;
        threads->setMaxThreadCount(1);
        return threads;
    }();
    return *pool;
}

}  // namespace

// What a keychain job did, shared by the keychain's thread and the main thread.
struct APIKeyManager::KeychainJob {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool taken = false;  // main thread only
    // Look-ups, in order: answered, and the bytes when there is an item.
    QList<std::pair<bool, std::optional<QByteArray>>> answers;
    bool ok = false;  // writes
};

void APIKeyManager::setInteractiveWait(std::chrono::milliseconds wait) { g_interactiveWaitMs = wait.count(); }

std::chrono::milliseconds APIKeyManager::interactiveWait() {
    return std::chrono::milliseconds(g_interactiveWaitMs.load());
}

void APIKeyManager::runKeychainJob(std::function<void(KeychainJob&)> work,
                                   std::function<void(const KeychainJob&, bool late)> then, bool wait) const {
    auto job = std::make_shared<KeychainJob>();
    QPointer<APIKeyManager> self(const_cast<APIKeyManager*>(this));
    const std::weak_ptr<int> life = m_life;
    auto finish = [self, life, job, then](bool late) {
        if (life.expired() || !self || job->taken) return;
        job->taken = true;
        then(*job, late);
    };
    keychainThread().start([job, work = std::move(work), finish] {
        KeychainJob outcome;
        work(outcome);
        {
            std::lock_guard lock(job->mutex);
            job->answers = std::move(outcome.answers);
            job->ok = outcome.ok;
            job->finished = true;
        }
        job->done.notify_all();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [finish] { finish(true); }, Qt::QueuedConnection);
    });
    if (!wait) return;
    const auto bound = m_keyringStalled ? std::chrono::milliseconds::zero() : interactiveWait();
    std::unique_lock lock(job->mutex);
    if (job->done.wait_for(lock, bound, [&] { return job->finished; })) {
        lock.unlock();
        finish(false);
        return;
    }
    if (!m_keyringStalled)
        apiKeyManagerLog().error(QStringLiteral("The keyring did not answer within %1 ms; its answer is awaited in the "
                                                "background")
                                     .arg(bound.count()));
    m_keyringStalled = true;
}

void APIKeyManager::lookUp(const QStringList& accounts, bool evenIfUnanswered, bool wait) const {
    QStringList asked;
    QList<quint64> serials;
    for (const QString& account : accounts) {
        if (m_known.contains(account) || m_asking.contains(account) || asked.contains(account)) continue;
        if (const auto it = m_unanswered.constFind(account);
            !evenIfUnanswered && it != m_unanswered.cend() && !it->hasExpired(kRetryUnansweredMs))
            continue;
        asked.append(account);
        serials.append(m_writeSerial.value(account));
    }
    if (asked.isEmpty()) return;
    for (const QString& account : asked) m_asking.insert(account);
    KeychainService* keychain = &m_keychain;
    runKeychainJob(
        [keychain, asked](KeychainJob& job) {
            // Once the keyring fails to answer, the rest of the batch is not asked.
            bool answering = true;
            for (const QString& account : asked) {
                bool answered = false;
                std::optional<QByteArray> bytes;
                if (answering) bytes = keychain->getData(account, kSynchronizable, &answered);
                answering = answered;
                job.answers.append({answered, bytes});
            }
        },
        [this, asked, serials](const KeychainJob& job, bool late) {
            for (qsizetype i = 0; i < asked.size(); ++i)
                takeAnswer(asked[i], serials[i], job.answers[i].first, job.answers[i].second, late);
        },
        wait);
}

void APIKeyManager::takeAnswer(const QString& account, quint64 serial, bool answered,
                               const std::optional<QByteArray>& bytes, bool late) const {
    auto* self = const_cast<APIKeyManager*>(this);
    m_asking.remove(account);
    if (m_writeSerial.value(account) != serial) return;  // a later write decided the value
    if (answered) {
        // The keyring answers again: what it left unanswered is asked again on its next use.
        m_keyringStalled = false;
        m_unanswered.clear();
        const std::optional<QString> text = bytes ? decodeUTF8(*bytes) : std::nullopt;
        m_known.insert(account, text);
        if (!late) return;
        Q_EMIT self->keychainAnswered(account);
        // Until now the key read as absent.
        if (text && !text->isEmpty()) Q_EMIT self->apiKeyChanged(providerOfAccount(account));
        return;
    }
    QElapsedTimer since;
    since.start();
    m_unanswered.insert(account, since);
    if (late) Q_EMIT self->keychainAnswered(account);
}

APIKeyManager::Written APIKeyManager::writeKeychain(const QString& account, std::optional<QString> value,
                                                    std::function<void(bool ok, bool late)> finished) {
    QByteArray data;
    if (value) {
        data = value->toUtf8();
        // Lone surrogates have no UTF-8 form; they would come back as U+FFFD.
        if (QString::fromUtf8(data) != *value) {
            apiKeyManagerLog().error(QStringLiteral("Failed to convert value to data for key: %1").arg(account));
            return Written::failed;
        }
    }
    const quint64 serial = ++m_writeSerial[account];
    // This run uses the new value at once, whenever the keyring confirms it.
    m_known.insert(account, value);
    m_unanswered.remove(account);
    KeychainService* keychain = &m_keychain;
    std::optional<bool> outcome;
    runKeychainJob(
        [keychain, account, data, remove = !value](KeychainJob& job) {
            bool answered = true;
            job.ok = remove ? keychain->deleteItem(account, kSynchronizable, &answered)
                            : keychain->saveData(data, account, kSynchronizable, &answered);
            if (answered) return;
            // The keyring may still carry the write out once it answers again: what it
            // holds then is the outcome.
            const std::optional<bool> holds = keychain->holdsAfterStall(
                account, kSynchronizable, remove ? std::nullopt : std::optional<QByteArray>(data));
            job.ok = holds.value_or(false);
            if (job.ok)
                apiKeyManagerLog().notice(
                    QStringLiteral("The keyring carried out the write of %1 after its stall").arg(account));
            else
                apiKeyManagerLog().error(QStringLiteral("Failed to save keychain item for key: %1 (%2)")
                                             .arg(account, holds ? QStringLiteral("the keyring holds another value")
                                                                 : QStringLiteral("the keyring never answered")));
        },
        [this, account, serial, finished, &outcome](const KeychainJob& job, bool late) {
            if (late) m_pendingWrites.remove(account);
            if (!late) outcome = job.ok;
            else if (job.ok) {
                m_keyringStalled = false;
                m_unanswered.clear();
            }
            // What the keychain holds now is not known: it is asked again.
            if (!job.ok && m_writeSerial.value(account) == serial) m_known.remove(account);
            finished(job.ok, late);
        });
    if (!outcome) {
        m_pendingWrites.insert(account);
        return Written::pending;
    }
    return *outcome ? Written::done : Written::failed;
}

QString APIKeyManager::providerOfAccount(const QString& account) {
    for (const ProviderNames& row : kKeyedProviders)
        if (account == QLatin1String(row.account)) return QLatin1String(row.lowered);
    return account.endsWith(QLatin1String("APIKey")) ? account.chopped(6) : account;
}

bool APIKeyManager::isKeyBeingWritten(const QString& provider) const {
    return m_pendingWrites.contains(keychainAccount(provider));
}

bool APIKeyManager::isKeyKnown(const QString& provider) const {
    const QString account = keychainAccount(provider);
    if (m_known.contains(account)) return true;
    lookUp({account});
    return m_known.contains(account);
}

bool APIKeyManager::isCustomModelKeyKnown(const QUuid& modelID) const {
    const QString account = customModelAccount(modelID);
    if (m_known.contains(account)) return true;
    lookUp({account});
    return m_known.contains(account);
}

namespace {
// Resumes the awaiting coroutine at the next keychain answer or when `bound` has passed,
// whichever comes first. QCoro's signal awaiter with a time-out is not used here: an
// answer queued just before its time-out (or a second one queued with the first) is still
// delivered to the awaiter after the coroutine has resumed and freed it.
class NextKeychainAnswer {
public:
    NextKeychainAnswer(APIKeyManager* manager, std::chrono::milliseconds bound) : m_manager(manager), m_bound(bound) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> awaiting) {
        auto state = m_state;
        state->awaiting = awaiting;
        const auto resumeOnce = [state] {
            if (state->resumed) return;
            state->resumed = true;
            QObject::disconnect(state->answered);
            state->awaiting.resume();
        };
        state->answered =
            QObject::connect(m_manager, &APIKeyManager::keychainAnswered, m_manager, resumeOnce, Qt::QueuedConnection);
        QTimer::singleShot(m_bound, resumeOnce);
    }
    void await_resume() const noexcept {}

private:
    struct State {
        std::coroutine_handle<> awaiting;
        QMetaObject::Connection answered;
        bool resumed = false;
    };
    APIKeyManager* m_manager;
    std::chrono::milliseconds m_bound;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};
}  // namespace

QCoro::Task<bool> APIKeyManager::waitForAccount(QString account, std::chrono::milliseconds bound) {
    QPointer<APIKeyManager> self(this);
    QElapsedTimer clock;
    clock.start();
    lookUp({account}, true);
    while (!m_known.contains(account)) {
        if (!m_asking.contains(account)) co_return false;  // asked, and not answered
        const auto left = bound - std::chrono::milliseconds(clock.elapsed());
        if (left <= std::chrono::milliseconds::zero()) co_return false;
        co_await NextKeychainAnswer(this, left);
        if (!self) co_return false;
    }
    co_return true;
}

QCoro::Task<bool> APIKeyManager::waitForKey(QString provider, std::chrono::milliseconds bound) {
    auto waiting = waitForAccount(keychainAccount(provider), bound);
    const bool known = co_await std::move(waiting);
    co_return known;
}

QCoro::Task<bool> APIKeyManager::waitForCustomModelKey(QUuid modelID, std::chrono::milliseconds bound) {
    auto waiting = waitForAccount(customModelAccount(modelID), bound);
    const bool known = co_await std::move(waiting);
    co_return known;
}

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
    if (!m_known.contains(account)) lookUp({account});
    return m_known.value(account, std::nullopt);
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
        apiKeyManagerLog().info(QStringLiteral("Migrating %1 to Keychain").arg(legacyKey));
        writeKeychain(keychainAccount(provider), *found.legacy, [this, legacyKey](bool ok, bool) {
            if (ok) m_defaults.removeObject(legacyKey);
        });
        return found.legacy;
    }
    return environmentValue(provider);
}

APIKeySource APIKeyManager::apiKeySource(const QString& provider) const { return sourceOf(provider, lookup(provider)); }

bool APIKeyManager::saveAPIKey(const QString& key, const QString& provider) {
    const QString account = keychainAccount(provider);
    const Written written = writeKeychain(account, key, [this, provider, account](bool ok, bool late) {
        if (ok) {
            apiKeyManagerLog().info(
                QStringLiteral("Saved API key for provider: %1 with key: %2").arg(provider, account));
            m_defaults.removeObject(legacyDefaultsKey(provider));
            if (late) Q_EMIT apiKeyChanged(provider);  // no longer being saved
        } else if (late) {
            Q_EMIT keychainWriteFailed(
                QStringLiteral("The API key for %1 could not be saved in the keyring").arg(provider));
            Q_EMIT apiKeyChanged(provider);
        }
    });
    if (written == Written::failed) return false;
    Q_EMIT apiKeyChanged(provider);
    return true;
}

bool APIKeyManager::deleteAPIKey(const QString& provider) {
    const Written written =
        writeKeychain(keychainAccount(provider), std::nullopt, [this, provider](bool ok, bool late) {
            if (ok) {
                apiKeyManagerLog().info(QStringLiteral("Deleted API key for provider: %1").arg(provider));
                if (late) Q_EMIT apiKeyChanged(provider);
            } else if (late) {
                Q_EMIT keychainWriteFailed(
                    QStringLiteral("The API key for %1 could not be removed from the keyring").arg(provider));
                Q_EMIT apiKeyChanged(provider);
            }
        });
    m_defaults.removeObject(legacyDefaultsKey(provider));
    if (written == Written::failed) return false;
    Q_EMIT apiKeyChanged(provider);
    return true;
}

std::optional<QString> APIKeyManager::getCustomModelAPIKey(const QUuid& modelID) {
    return readKeychainText(customModelAccount(modelID));
}

bool APIKeyManager::saveCustomModelAPIKey(const QString& key, const QUuid& modelID) {
    const QString id = modelID.toString(QUuid::WithoutBraces).toUpper();
    return writeKeychain(customModelAccount(modelID), key, [this, id](bool ok, bool late) {
               if (ok) apiKeyManagerLog().info(QStringLiteral("Saved API key for custom model: %1").arg(id));
               else if (late)
                   Q_EMIT keychainWriteFailed(
                       QStringLiteral("The API key of a custom model could not be saved in the keyring"));
           }) != Written::failed;
}

bool APIKeyManager::deleteCustomModelAPIKey(const QUuid& modelID) {
    const QString id = modelID.toString(QUuid::WithoutBraces).toUpper();
    return writeKeychain(customModelAccount(modelID), std::nullopt, [this, id](bool ok, bool late) {
               if (ok) apiKeyManagerLog().info(QStringLiteral("Deleted API key for custom model: %1").arg(id));
               else if (late)
                   Q_EMIT keychainWriteFailed(
                       QStringLiteral("The API key of a custom model could not be removed from the keyring"));
           }) != Written::failed;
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
    apiKeyManagerLog().info(QStringLiteral("Starting API key migration"));
    long migrated = 0;
    for (const ProviderNames& row : kKeyedProviders) {
        if (!row.legacy) continue;
        const QString legacyKey = QLatin1String(row.legacy);
        const std::optional<QString> value = nonEmpty(m_defaults.stringValue(legacyKey));
        if (!value) continue;
        // Until the keychain confirms, the legacy setting stays and still counts.
        writeKeychain(QLatin1String(row.account), *value, [this, legacyKey, &migrated](bool ok, bool late) {
            if (ok) m_defaults.removeObject(legacyKey);
            else apiKeyManagerLog().error(QStringLiteral("Failed to migrate %1").arg(legacyKey));
            if (ok && !late) ++migrated;
        });
    }
    migrateLegacyCustomModelKeys();
    m_defaults.set(settings::apiKeyMigrationToKeychainCompleted_v2, true);
    apiKeyManagerLog().info(QStringLiteral("Migration completed. Migrated %1 API keys.").arg(migrated));
}

void APIKeyManager::migrateLegacyCustomModelKeys() {
    const QString& settingsKey = settings::customCloudModels;
    const QVariant stored = m_defaults.object(settingsKey);
    if (!stored.isValid()) return;
    const bool storedAsText = stored.typeId() == QMetaType::QString;
    const QByteArray data = storedAsText ? stored.toString().toUtf8() : stored.toByteArray();

    auto fail = [](const QString& why) {
        apiKeyManagerLog().error(QStringLiteral("Failed to decode legacy custom models: %1").arg(why));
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

    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QString key = entries.at(i).toObject().value(QLatin1String("apiKey")).toString();
        if (key.isEmpty()) continue;
        const QUuid id = ids.at(i);
        const QString account = customModelAccount(id);
        writeKeychain(account, key, [this, id, account](bool ok, bool) {
            // Stored: the key leaves the settings right away.
            if (ok) removeLegacyCustomModelKey(id);
            else apiKeyManagerLog().error(QStringLiteral("Failed to migrate %1").arg(account));
        });
    }
}

void APIKeyManager::removeLegacyCustomModelKey(const QUuid& id) {
    const QString& settingsKey = settings::customCloudModels;
    const QVariant stored = m_defaults.object(settingsKey);
    const bool storedAsText = stored.typeId() == QMetaType::QString;
    const QByteArray data = storedAsText ? stored.toString().toUtf8() : stored.toByteArray();
    const QJsonDocument document = QJsonDocument::fromJson(data);
    if (!document.isArray()) return;
    QJsonArray entries = document.array();
    bool changed = false;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        QJsonObject entry = entries.at(i).toObject();
        if (QUuid::fromString(entry.value(QLatin1String("id")).toString()) != id ||
            !entry.contains(QLatin1String("apiKey")))
            continue;
        entry.remove(QLatin1String("apiKey"));
        entries.replace(i, entry);
        changed = true;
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
        apiKeyManagerLog().info(QStringLiteral("Environment key validation completed: %1 keys validated")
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
    for (const auto& check : checks) {
        const AIProvider provider = check.first;  // a named copy: clang 14 captures no structured binding
        validateKeyAtEndpoint(check.second, provider).then([self, provider, pending, finish](bool valid) {
            if (!self) return;
            self->m_envKeyValidationResults.insert(toText(provider).toLower(), valid);
            Q_EMIT self->envKeyValidationResultsChanged();
            if (--pending->remaining == 0) finish();
        });
    }
}

}  // namespace quillsong
