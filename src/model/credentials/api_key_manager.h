#pragma once
#include <QCoroTask>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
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
//
// The keychain never holds up the calling thread for long: every call runs on the
// keychain's own thread and is waited for at most interactiveWait() (not at all while
// the keyring is known not to answer). Answers are kept per account for the life of the
// manager. A key the keychain has not answered for yet reads as absent, isKeyKnown()
// is false, and keychainAnswered() follows with the answer; a write not confirmed in
// time counts as done for this run and keychainWriteFailed() reports it should it fail.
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

    // Whether the keychain has answered for the provider's key (or the custom model's).
    bool isKeyKnown(const QString& provider) const;
    // A save or removal of the provider's key the keyring has not confirmed yet (it is
    // in use meanwhile; apiKeyChanged() comes with the outcome).
    bool isKeyBeingWritten(const QString& provider) const;
    bool isCustomModelKeyKnown(const QUuid& modelID) const;
    // Waits at most `bound` for the keychain's answer on the key, asking it again when
    // an earlier look-up went unanswered. False when the keychain did not answer.
    QCoro::Task<bool> waitForKey(QString provider, std::chrono::milliseconds bound);
    QCoro::Task<bool> waitForCustomModelKey(QUuid modelID, std::chrono::milliseconds bound);

    // How long a caller on the main thread waits for the keychain (default 50 ms).
    static void setInteractiveWait(std::chrono::milliseconds wait);
    static std::chrono::milliseconds interactiveWait();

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
    // A look-up came back, answered or not (the account named).
    void keychainAnswered(const QString& account);
    // A write or delete that had counted as done failed after all; `message` is for the user.
    void keychainWriteFailed(const QString& message);

private:
    struct Lookup {
        std::optional<QString> keychain;  // non-empty keychain text
        std::optional<QString> legacy;    // non-empty legacy setting
    };
    Lookup lookup(const QString& provider) const;
    std::optional<QString> environmentValue(const QString& provider) const;
    APIKeySource sourceOf(const QString& provider, const Lookup& found) const;
    std::optional<QString> readKeychainText(const QString& account) const;
    struct KeychainJob;
    enum class Written { failed, done, pending };
    // Runs `work` on the keychain's thread and waits for it here within the interactive
    // bound; `then` gets the job on this thread exactly once (`late`: after the wait).
    void runKeychainJob(std::function<void(KeychainJob&)> work, std::function<void(const KeychainJob&, bool late)> then,
                        bool wait = true) const;
    // `wait`: false for look-ups nobody is waiting for (they always answer late).
    void lookUp(const QStringList& accounts, bool evenIfUnanswered = false, bool wait = true) const;
    void takeAnswer(const QString& account, quint64 serial, bool answered, const std::optional<QByteArray>& bytes,
                    bool late) const;
    // Stores (or, with no value, deletes) the account's item; `finished` learns the outcome.
    Written writeKeychain(const QString& account, std::optional<QString> value,
                          std::function<void(bool ok, bool late)> finished);
    QCoro::Task<bool> waitForAccount(QString account, std::chrono::milliseconds bound);
    static QString providerOfAccount(const QString& account);
    void removeLegacyCustomModelKey(const QUuid& id);
    void migrateKeysToKeychain();
    void setValidating(bool validating);
    QCoro::Task<void> runEnvironmentCheck();

    KeychainService& m_keychain;
    UserDefaults& m_defaults;
    ShellEnvironmentReader& m_shell;
    QHash<QString, bool> m_envKeyValidationResults;
    bool m_isValidatingEnvKeys = false;

    // The keychain's answers: account -> text (none: no item, or not UTF-8).
    mutable QHash<QString, std::optional<QString>> m_known;
    mutable QSet<QString> m_asking;
    QSet<QString> m_pendingWrites;  // accounts whose write the keyring has not confirmed
    // Accounts whose last look-up went unanswered, and since when.
    mutable QHash<QString, QElapsedTimer> m_unanswered;
    // Per account, the serial of its latest write: a look-up started before it is stale.
    mutable QHash<QString, quint64> m_writeSerial;
    mutable bool m_keyringStalled = false;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

}  // namespace quillsong
