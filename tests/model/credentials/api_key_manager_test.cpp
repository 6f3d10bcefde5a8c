// The API-key manager over a real Secret Service, a real settings file and a real
// login shell: resolution order, legacy migration, and the environment-key check.
#include "credentials_support.h"
#include "model/settings/settings_keys.h"

#include "model/credentials/api_key_manager.h"
#include "model/credentials/key_check.h"
#include "model/credentials/keychain_service.h"
#include "model/credentials/model_provider_key_check.h"
#include "model/credentials/shell_environment_reader.h"
#include "platform/defaults/user_defaults.h"
#include "support/async.h"
#include "support/loopback_http.h"
#include "support/waits.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace quillsong;

namespace {

const char* const kVariables[] = {"GROQ_API_KEY",      "DEEPGRAM_API_KEY",   "CEREBRAS_API_KEY", "GEMINI_API_KEY",
                                  "MISTRAL_API_KEY",   "ELEVENLABS_API_KEY", "SONIOX_API_KEY",   "OPENAI_API_KEY",
                                  "ANTHROPIC_API_KEY", "OPENROUTER_API_KEY", "XAI_API_KEY",      "VERCEL_API_KEY",
                                  "HF_TOKEN",          "ZAI_API_KEY",        "MOONSHOT_API_KEY", "OLLAMA_API_KEY"};

void clearVariables() {
    for (const char* name : kVariables) qunsetenv(name);
}

// A login shell that exports exactly the given variables (and none of the others).
ShellEnvironmentReader::Options shellExporting(const QTemporaryDir& dir, const QMap<QString, QString>& exports) {
    QString script = QStringLiteral("#!/bin/sh\n");
    for (const char* name : kVariables) script += QStringLiteral("unset %1\n").arg(QLatin1String(name));
    for (auto it = exports.begin(); it != exports.end(); ++it)
        script += QStringLiteral("export %1='%2'\n").arg(it.key(), it.value());
    script += QStringLiteral("exec /bin/sh \"$@\"\n");
    const QString path = dir.filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".sh"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(script.toUtf8());
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ShellEnvironmentReader::Options options;
    options.shellPath = path;
    return options;
}

struct Fixture {
    QTemporaryDir dir;
    KeychainService keychain{test::uniqueService()};
    UserDefaults defaults{dir.filePath(QStringLiteral("settings.json"))};
};

}  // namespace

TEST(APIKeyManagerTest, ResolutionOrder) {
    ASSERT_TRUE(test::requireRig(test::Rig::SecretService));
    clearVariables();
    struct Row {
        const char* label;
        const char* provider;
        std::optional<QString> keychain;  // stored under the provider's account
        std::optional<QString> legacy;    // stored under the provider's legacy setting
        QVariant useEnvironment;          // invalid: absent
        std::optional<QString> process;   // the provider's variable in our environment
        std::optional<QString> shell;     // ... in the login shell's
        std::optional<QString> key;
        APIKeySource source;
        bool movesLegacy;
    };
    const QString K = "kc", L = "legacy", P = "proc", S = "shell";
    const std::vector<Row> rows = {
        {"keychain wins", "Groq", K, L, {}, P, S, K, APIKeySource::keychain, false},
        {"empty item is missing", "Groq", QString(), L, {}, P, S, L, APIKeySource::keychain, true},
        {"legacy before environment", "groq", {}, L, true, P, S, L, APIKeySource::keychain, true},
        {"process environment", "GROQ", {}, {}, {}, P, S, P, APIKeySource::environment, false},
        {"empty variable is absent", "Groq", {}, {}, true, QString(), S, S, APIKeySource::environment, false},
        {"environment switched off", "Groq", {}, {}, false, P, S, {}, APIKeySource::none, false},
        {"not a Boolean counts as on",
         "Groq",
         {},
         {},
         QStringLiteral("no"),
         P,
         {},
         P,
         APIKeySource::environment,
         false},
        {"nothing anywhere", "Groq", {}, {}, {}, {}, {}, {}, APIKeySource::none, false},
        {"xAI names", "Grok (xAI)", {}, {}, {}, {}, S, S, APIKeySource::environment, false},
        {"xAI legacy fallback", "Grok (xAI)", {}, L, {}, {}, {}, L, APIKeySource::keychain, true},
        {"unknown provider: no variable", "Ollama", {}, {}, {}, P, S, {}, APIKeySource::none, false},
        {"unknown provider: keychain", "Ollama", K, {}, {}, P, {}, K, APIKeySource::keychain, false},
    };
    QTemporaryDir shells;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Fixture f;
        f.defaults.set(settings::apiKeyMigrationToKeychainCompleted_v2, true);
        const QString provider = QLatin1String(row.provider);
        const QString account = APIKeyManager::keychainAccount(provider);
        const QString legacyKey = APIKeyManager::legacyDefaultsKey(provider);
        const QString variable = provider.startsWith(u'G') && provider.contains(u'x') ? "XAI_API_KEY"
                                 : provider.toLower() == "ollama"                     ? "OLLAMA_API_KEY"
                                                                                      : "GROQ_API_KEY";
        if (row.keychain) {
            ASSERT_TRUE(f.keychain.saveString(*row.keychain, account, true));
        }
        if (row.legacy) f.defaults.set(legacyKey, *row.legacy);
        if (row.useEnvironment.isValid()) f.defaults.set(QStringLiteral("useEnvironmentAPIKeys"), row.useEnvironment);
        clearVariables();
        if (row.process) qputenv(variable.toLatin1().constData(), row.process->toUtf8());
        QMap<QString, QString> exports;
        if (row.shell) exports.insert(variable, *row.shell);
        ShellEnvironmentReader shell(shellExporting(shells, exports));
        shell.loadEnvironment();
        APIKeyManager manager(f.keychain, f.defaults, shell);

        EXPECT_EQ(manager.apiKeySource(provider), row.source);
        EXPECT_EQ(f.defaults.stringValue(legacyKey), row.legacy);  // asking the source moves nothing
        EXPECT_EQ(manager.getAPIKey(provider), row.key);
        if (row.movesLegacy) {
            EXPECT_FALSE(f.defaults.hasStoredValue(legacyKey));
            EXPECT_EQ(f.keychain.getData(account, true), row.legacy->toUtf8());
        }
        f.keychain.deleteItem(account, true);
    }
    clearVariables();
}

TEST(APIKeyManagerTest, SaveDeleteAndCustomModelKeys) {
    ASSERT_TRUE(test::requireRig(test::Rig::SecretService));
    clearVariables();
    Fixture f;
    f.defaults.set(QStringLiteral("GROQAPIKey"), QStringLiteral("old"));
    ShellEnvironmentReader shell;  // never loaded: empty
    test::LogCapture logs;
    APIKeyManager manager(f.keychain, f.defaults, shell);
    EXPECT_TRUE(manager.saveAPIKey(QStringLiteral("gsk-live-123"), QStringLiteral("Groq")));
    EXPECT_EQ(manager.getAPIKey(QStringLiteral("groq")), QStringLiteral("gsk-live-123"));
    EXPECT_FALSE(f.defaults.hasStoredValue(QStringLiteral("GROQAPIKey")));
    EXPECT_TRUE(logs.contains(QStringLiteral("Saved API key for provider: Groq with key: groqAPIKey")));

    qputenv("GROQ_API_KEY", "from-env");
    EXPECT_TRUE(manager.deleteAPIKey(QStringLiteral("Groq")));
    EXPECT_EQ(manager.getAPIKey(QStringLiteral("Groq")), QStringLiteral("from-env"));
    EXPECT_FALSE(manager.environmentKeyValidation(QStringLiteral("Groq")));  // not checked yet

    const QUuid id = QUuid::createUuid();
    EXPECT_EQ(APIKeyManager::customModelAccount(id),
              "customModel_" + id.toString(QUuid::WithoutBraces).toUpper() + "_APIKey");
    EXPECT_TRUE(manager.saveCustomModelAPIKey(QString(), id));
    EXPECT_EQ(manager.getCustomModelAPIKey(id), QString());  // an empty item stays an empty text
    EXPECT_TRUE(manager.saveCustomModelAPIKey(QStringLiteral("custom-abc"), id));
    EXPECT_EQ(manager.getCustomModelAPIKey(id), QStringLiteral("custom-abc"));
    EXPECT_TRUE(manager.deleteCustomModelAPIKey(id));
    EXPECT_FALSE(manager.getCustomModelAPIKey(id));
    for (const QString& line : logs.lines())
        EXPECT_FALSE(line.contains(QStringLiteral("gsk-live")) || line.contains(QStringLiteral("custom-abc")));
    clearVariables();
}

TEST(APIKeyManagerTest, OneTimeMigrationMovesLegacyKeysOnce) {
    ASSERT_TRUE(test::requireRig(test::Rig::SecretService));
    Fixture f;
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    QJsonArray models{
        QJsonObject{{"id", a.toString(QUuid::WithoutBraces).toUpper()}, {"name", "m-a"}, {"apiKey", "key-a"}},
        QJsonObject{{"id", b.toString(QUuid::WithoutBraces).toUpper()}, {"name", "m-b"}, {"apiKey", ""}}};
    f.defaults.set(QStringLiteral("customCloudModels"), QJsonDocument(models).toJson());
    f.defaults.set(QStringLiteral("OpenAIAPIKey"), QStringLiteral("sk-legacy"));
    ShellEnvironmentReader shell;
    {
        APIKeyManager manager(f.keychain, f.defaults, shell);
        EXPECT_EQ(f.keychain.getData(QStringLiteral("openAIAPIKey"), true), QByteArray("sk-legacy"));
        EXPECT_FALSE(f.defaults.hasStoredValue(QStringLiteral("OpenAIAPIKey")));
        EXPECT_EQ(manager.getCustomModelAPIKey(a), QStringLiteral("key-a"));
        EXPECT_FALSE(manager.getCustomModelAPIKey(b));
        const QJsonArray stored = QJsonDocument::fromJson(*f.defaults.dataValue("customCloudModels")).array();
        ASSERT_EQ(stored.size(), 2);
        EXPECT_FALSE(stored[0].toObject().contains("apiKey"));  // moved, so gone from the settings
        EXPECT_EQ(stored[0].toObject().value("name"), "m-a");
        EXPECT_TRUE(f.defaults.boolValue(settings::apiKeyMigrationToKeychainCompleted_v2));
        manager.deleteCustomModelAPIKey(a);
    }
    f.defaults.set(QStringLiteral("OpenAIAPIKey"), QStringLiteral("sk-later"));
    APIKeyManager again(f.keychain, f.defaults, shell);
    EXPECT_EQ(f.defaults.stringValue(QStringLiteral("OpenAIAPIKey")), QStringLiteral("sk-later"));
    f.keychain.deleteItem(QStringLiteral("openAIAPIKey"), true);
}

TEST(APIKeyManagerTest, LegacyCustomModelListWithAnEntryWithoutKeyIsLeftAlone) {
    ASSERT_TRUE(test::requireRig(test::Rig::SecretService));
    Fixture f;
    const QUuid a = QUuid::createUuid();
    const QByteArray data =
        QJsonDocument(QJsonArray{QJsonObject{{"id", a.toString(QUuid::WithoutBraces)}, {"apiKey", "key-a"}},
                                 QJsonObject{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces)}}})
            .toJson();
    f.defaults.set(QStringLiteral("customCloudModels"), data);
    ShellEnvironmentReader shell;
    test::LogCapture logs;
    APIKeyManager manager(f.keychain, f.defaults, shell);
    EXPECT_FALSE(manager.getCustomModelAPIKey(a));
    EXPECT_EQ(f.defaults.dataValue(QStringLiteral("customCloudModels")), data);
    EXPECT_TRUE(logs.contains(QStringLiteral("Failed to decode legacy custom models: ")));
}

TEST(APIKeyManagerTest, KeychainDownKeepsLegacyKeysInPlace) {
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quillsong-test-bus");
    Fixture f;
    const QUuid a = QUuid::createUuid();
    const QByteArray models =
        QJsonDocument(QJsonArray{QJsonObject{{"id", a.toString(QUuid::WithoutBraces)}, {"apiKey", "cm-secret"}}})
            .toJson();
    f.defaults.set(QStringLiteral("customCloudModels"), models);
    f.defaults.set(QStringLiteral("GROQAPIKey"), QStringLiteral("gsk-secret"));
    ShellEnvironmentReader shell;
    test::LogCapture logs;
    APIKeyManager manager(f.keychain, f.defaults, shell);
    EXPECT_EQ(f.defaults.stringValue(QStringLiteral("GROQAPIKey")), QStringLiteral("gsk-secret"));
    EXPECT_EQ(f.defaults.dataValue(QStringLiteral("customCloudModels")), models);
    EXPECT_TRUE(logs.contains(QStringLiteral("Failed to migrate GROQAPIKey")));
    EXPECT_TRUE(logs.contains(QStringLiteral("Failed to migrate ") + APIKeyManager::customModelAccount(a)));
    // Still usable, and still moved at the next read once the keychain is back.
    EXPECT_EQ(manager.getAPIKey(QStringLiteral("Groq")), QStringLiteral("gsk-secret"));
    EXPECT_TRUE(f.defaults.hasStoredValue(QStringLiteral("GROQAPIKey")));
    for (const QString& line : logs.lines())
        EXPECT_FALSE(line.contains(QStringLiteral("-secret"))) << line.toStdString();
}

TEST(APIKeyManagerTest, EnvironmentKeysAreCheckedInTheBackground) {
    ASSERT_TRUE(test::requireRig(test::Rig::SecretService));
    clearVariables();
    test::StatusServer server(
        [](const test::HttpRequestRecord& r) { return r.header("authorization") == "Bearer env-good" ? 200 : 401; });
    KeyCheckSettings::setBaseURLOverride(QUrl(server.baseUrl()));
    Fixture f;
    ShellEnvironmentReader shell;
    APIKeyManager manager(f.keychain, f.defaults, shell);
    ASSERT_TRUE(manager.saveAPIKey(QStringLiteral("kc-openai"), QStringLiteral("OpenAI")));
    qputenv("GROQ_API_KEY", "env-good");
    qputenv("ANTHROPIC_API_KEY", "env-bad");
    qputenv("VERCEL_API_KEY", "env-vercel");
    qputenv("OPENAI_API_KEY", "env-openai");      // the keychain key wins; not checked
    qputenv("DEEPGRAM_API_KEY", "env-deepgram");  // speech-only: not part of this check

    QSignalSpy validating(&manager, &APIKeyManager::isValidatingEnvKeysChanged);
    manager.validateEnvironmentKeys();
    ASSERT_TRUE(validating.wait(quillsong::test::kEventWaitMs));
    if (validating.size() < 2) {
        ASSERT_TRUE(validating.wait(quillsong::test::kEventWaitMs));
    }
    EXPECT_EQ(validating.at(0).at(0).toBool(), true);
    EXPECT_EQ(validating.at(1).at(0).toBool(), false);

    // Vercel's key is checked too: a refused one is not counted as good.
    const QHash<QString, bool> expected{{"groq", true}, {"anthropic", false}, {"vercel ai gateway", false}};
    EXPECT_EQ(manager.envKeyValidationResults(), expected);
    EXPECT_EQ(server.requests().size(), 3u);
    EXPECT_TRUE(manager.environmentKeyValidation(QStringLiteral("Groq")));
    EXPECT_FALSE(manager.environmentKeyValidation(QStringLiteral("Anthropic")));
    EXPECT_TRUE(manager.environmentKeyValidation(QStringLiteral("OpenAI")));
    EXPECT_FALSE(manager.environmentKeyValidation(QStringLiteral("Deepgram")));
    EXPECT_FALSE(manager.environmentKeyValidation(QStringLiteral("Cerebras")));

    // The first usable hosted model: Groq's environment key checks out first.
    server.clearRequests();
    auto choice = test::await(defaultVerificationModel(manager));
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->first, ModelProvider::groq);
    EXPECT_EQ(choice->second, QStringLiteral("whisper-large-v3-turbo"));
    EXPECT_EQ(server.requests().size(), 1u);

    // A failing Groq key gives way to Mistral's keychain key after exactly one request.
    qputenv("GROQ_API_KEY", "env-bad");
    ASSERT_TRUE(manager.saveAPIKey(QStringLiteral("kc-mistral"), QStringLiteral("Mistral")));
    server.clearRequests();
    choice = test::await(defaultVerificationModel(manager));
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->first, ModelProvider::mistral);
    EXPECT_EQ(choice->second, QStringLiteral("voxtral-mini-latest"));
    EXPECT_EQ(server.requests().size(), 1u);

    manager.deleteAPIKey(QStringLiteral("OpenAI"));
    manager.deleteAPIKey(QStringLiteral("Mistral"));
    clearVariables();
    KeyCheckSettings::setBaseURLOverride(QUrl());
}

TEST(APIKeyManagerTest, EnvironmentCheckWithoutKeys) {
    ASSERT_TRUE(test::requireRig(test::Rig::SecretService));
    clearVariables();
    Fixture f;
    ShellEnvironmentReader shell;
    APIKeyManager manager(f.keychain, f.defaults, shell);
    test::LogCapture logs;
    QSignalSpy validating(&manager, &APIKeyManager::isValidatingEnvKeysChanged);
    manager.validateEnvironmentKeys();
    ASSERT_TRUE(validating.wait(quillsong::test::kEventWaitMs));
    if (validating.size() < 2) {
        ASSERT_TRUE(validating.wait(quillsong::test::kEventWaitMs));
    }
    EXPECT_FALSE(manager.isValidatingEnvKeys());
    EXPECT_TRUE(logs.contains(QStringLiteral("Environment key validation completed: 0 keys validated")));
    EXPECT_FALSE(test::await(defaultVerificationModel(manager)));

    f.defaults.set(QStringLiteral("useEnvironmentAPIKeys"), false);
    QSignalSpy second(&manager, &APIKeyManager::isValidatingEnvKeysChanged);
    manager.validateEnvironmentKeys();
    EXPECT_FALSE(second.wait(300));
}

// The search for a usable hosted model never waits on a silent peer beyond its budget:
// stalled checks are cut off, and a keychain key further down still wins.
TEST(APIKeyManagerTest, HostedModelSearchStaysWithinItsBudget) {
    ASSERT_TRUE(test::requireRig(test::Rig::SecretService));
    clearVariables();
    test::LoopbackHttpServer server;
    test::HeldAnswers held;  // no answer until the test ends
    server.handle("GET", ".*", held.handler());
    KeyCheckSettings::setBaseURLOverride(QUrl(server.baseUrl()));
    // The checks themselves would wait far beyond the test: only the budget ends them.
    KeyCheckSettings::setTimeout(std::chrono::hours(1));
    Fixture f;
    ShellEnvironmentReader shell;
    APIKeyManager manager(f.keychain, f.defaults, shell);
    qputenv("GROQ_API_KEY", "env-slow");
    qputenv("MISTRAL_API_KEY", "env-slow");

    struct Row {
        const char* label;
        bool keychainKey;  // an OpenAI key in the keychain, after both stalled providers
        std::optional<ModelProvider> expected;
    };
    for (const Row& row : {Row{"stalled checks only", false, std::nullopt},
                           Row{"a stored key after them", true, ModelProvider::openAI}}) {
        SCOPED_TRACE(row.label);
        if (row.keychainKey) {
            ASSERT_TRUE(manager.saveAPIKey(QStringLiteral("kc-openai"), QStringLiteral("OpenAI")));
        }
        std::optional<std::optional<std::pair<ModelProvider, QString>>> choice;
        auto searching = [](APIKeyManager& keys, auto& result) -> QCoro::Task<void> {
            auto finding = defaultVerificationModel(keys, std::chrono::milliseconds(500));
            result = co_await std::move(finding);
        }(manager, choice);
        ASSERT_TRUE(test::waitUntil([&] { return choice.has_value(); }, test::kEventWaitMs))
            << "the search waited for the stalled peer";
        EXPECT_EQ(*choice ? std::optional((*choice)->first) : std::nullopt, row.expected);
    }
    EXPECT_GE(server.requests().size(), 1u);
    manager.deleteAPIKey(QStringLiteral("OpenAI"));
    clearVariables();
    KeyCheckSettings::setBaseURLOverride(QUrl());
    KeyCheckSettings::setTimeout(std::chrono::seconds(10));
}
