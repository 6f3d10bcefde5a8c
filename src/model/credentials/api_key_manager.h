#pragma once
#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace quillsong {

class KeychainService;
class ShellEnvironmentReader;
class UserDefaults;

// Where a provider's key comes from. A key still held in a legacy setting counts as
// keychain.
enum class APIKeySource { keychain, environment, none };

// Finds, stores and forgets API keys: one per provider (named by text, compared
// lower-cased) and one per custom cloud model. Keys live in the Secret Service; keys of
// older versions kept in plain settings are moved there (and removed from the settings
// only once the store succeeded); when allowed, a provider without a stored key takes
// it from the process environment and then from the login shell's environment.
// Used on the main thread.
class APIKeyManager : public QObject {
    Q_OBJECT
public:
    // Runs the one-time migration of legacy settings before returning. Start-up makes
    // the application's one manager, on the process's keychain and login-shell reader.
    APIKeyManager(KeychainService& keychain, UserDefaults& defaults, ShellEnvironmentReader& shell,
                  QObject* parent = nullptr);

    std::optional<QString> getAPIKey(const QString& provider);
    APIKeySource apiKeySource(const QString& provider) const;
    bool saveAPIKey(const QString& key, const QString& provider);
    bool deleteAPIKey(const QString& provider);

    std::optional<QString> getCustomModelAPIKey(const QUuid& modelID);
    bool saveCustomModelAPIKey(const QString& key, const QUuid& modelID);
    bool deleteCustomModelAPIKey(const QUuid& modelID);

    // Whether the provider has a key that may be used: any keychain key; an
    // environment key once the start-up check accepted it.
    bool environmentKeyValidation(const QString& provider) const;
    // The "useEnvironmentAPIKeys" setting; absent or not a Boolean counts as true.
    bool useEnvironmentAPIKeys() const;
    // Starts the background check of every environment key of the language-model
    // providers and returns at once; results arrive in envKeyValidationResults().
    void validateEnvironmentKeys();

    // Whether environment keys are used and the login shell's environment is still being
    // read (a look-up now would wait for it).
    bool isEnvironmentPending() const;
    // Calls `ready` on `context`'s thread once the login shell's environment has been
    // read; the wait runs on the thread pool.
    void afterEnvironment(QObject* context, std::function<void()> ready);

    // Provider name lower-cased -> whether the provider accepted the environment key.
    QHash<QString, bool> envKeyValidationResults() const { return m_envKeyValidationResults; }
    bool isValidatingEnvKeys() const { return m_isValidatingEnvKeys; }

    // Name derivations.
    static QString keychainAccount(const QString& provider);
    static QString legacyDefaultsKey(const QString& provider);
    static std::optional<QString> environmentVariableName(const QString& provider);
    static QString customModelAccount(const QUuid& modelID);

    // Moves "apiKey" values of legacy "customCloudModels" entries into the keychain and
    // removes each from the settings once stored. Part of the one-time migration.
    void migrateLegacyCustomModelKeys();

Q_SIGNALS:
    // A provider's key was stored or forgotten (the provider as given).
    void apiKeyChanged(const QString& provider);
    void envKeyValidationResultsChanged();
    void isValidatingEnvKeysChanged(bool validating);

private:
    struct Lookup {
        std::optional<QString> keychain;  // non-empty keychain text
        std::optional<QString> legacy;    // non-empty legacy setting
    };
    Lookup lookup(const QString& provider) const;
    std::optional<QString> environmentValue(const QString& provider) const;
    APIKeySource sourceOf(const QString& provider, const Lookup& found) const;
    std::optional<QString> readKeychainText(const QString& account) const;
    void migrateKeysToKeychain();
    void setValidating(bool validating);
    QCoro::Task<void> runEnvironmentCheck();

    KeychainService& m_keychain;
    UserDefaults& m_defaults;
    ShellEnvironmentReader& m_shell;
    QHash<QString, bool> m_envKeyValidationResults;
    bool m_isValidatingEnvKeys = false;
};

}  // namespace quillsong
