// A keyring that stops answering (its daemon frozen with SIGSTOP) never freezes the
// application: the providers page opens at once and says it is checking, a saved key is
// in use at once, and a dictation that needs a key waits a bounded time and says why.
// The keyring is this test's own, on a private session bus, so no other test's is
// frozen.
#include "dictation/transcription_service_registry.h"
#include "enhancement/ai_service.h"
#include "enhancement/llama_local_model_service.h"
#include "model/catalog/predefined_models.h"
#include "model/credentials/api_key_manager.h"
#include "model/credentials/keychain_service.h"
#include "model/credentials/shell_environment_reader.h"
#include "platform/defaults/user_defaults.h"
#include "support/async.h"
#include "support/private_keyring.h"
#include "support/pulse_rig.h"
#include "support/rigs.h"
#include "support/log_capture.h"
#include "ui/ai/ai_provider_detail_view.h"
#include "ui/ai/ai_providers_view.h"
#include "ui/ai/ai_widgets.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <iostream>

namespace quillsong::test {
namespace {

void report(const char* what, qint64 ms) { std::cout << "[figure] " << what << ": " << ms << " ms\n"; }

TEST(KeyringStallTest, PageSaveAndDictationAnswerWhileTheKeyringIsFrozen) {
    PrivateKeyring keyring;
    const QString keyringProblem = keyring.start();
    ASSERT_TRUE(keyringProblem.isEmpty()) << keyringProblem.toStdString();
    UserDefaults& defaults = UserDefaults::standard();
    defaults.set(QStringLiteral("APIKeyMigrationToKeychainCompleted_v2"), true);
    const QString service = QStringLiteral("com.quellstone.Quillsong.stall-test");
    KeychainService keychain(service);
    ASSERT_TRUE(keychain.saveString(QStringLiteral("gsk-stored"), APIKeyManager::keychainAccount("Groq"), true));

    keyring.freeze();
    // The application's own bounds: a call that held the main thread until the keyring
    // gave up would show here as a page that is no longer checking.
    APIKeyManager::setInteractiveWait(std::chrono::milliseconds(50));
    KeychainService::setOperationTimeout(std::chrono::seconds(3));
    ShellEnvironmentReader shell;
    QTemporaryDir modelsRoot;
    QElapsedTimer clock;
    clock.start();
    APIKeyManager keys(keychain, defaults, shell);
    AIService ai(defaults, keys);
    LlamaLocalModelService local(defaults, modelsRoot.path());
    AIProvidersView page(ai, keys, local, defaults);
    page.resize(900, 700);
    page.show();
    const qint64 pageMs = clock.elapsed();
    ProviderCard* groq = page.card(AIProvider::groq);
    ASSERT_TRUE(groq);
    EXPECT_EQ(groq->status()->text(), QStringLiteral("Checking…")) << "the page waited for the keyring";
    EXPECT_FALSE(keys.isKeyKnown(QStringLiteral("Groq")));

    // A key typed and saved now is in use at once.
    clock.restart();
    EXPECT_TRUE(keys.saveAPIKey(QStringLiteral("sk-typed"), QStringLiteral("OpenAI")));
    EXPECT_EQ(keys.getAPIKey(QStringLiteral("OpenAI")), QStringLiteral("sk-typed"));
    const qint64 saveMs = clock.elapsed();

    // A cloud dictation waits for its key within the bound, then says why it stopped.
    TranscriptionServiceRegistry registry(defaults, keys, nullptr, nullptr);
    std::optional<TranscriptionModel> groqModel;
    for (const TranscriptionModel& m : PredefinedModels::models())
        if (m.provider() == ModelProvider::groq) groqModel = m;
    ASSERT_TRUE(groqModel);
    clock.restart();
    const std::optional<TranscriptionError> failure = await(registry.awaitModelKey(*groqModel));
    const qint64 dictationMs = clock.elapsed();
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->localizedDescription().contains(QStringLiteral("keyring did not answer")))
        << failure->localizedDescription().toStdString();
    report("providers page built and shown with the keyring frozen", pageMs);
    report("key saved and read back with the keyring frozen", saveMs);
    report("dictation told the keyring does not answer", dictationMs);

    // Thawed, the keyring's answers fill the page in and the typed key reaches it.
    keyring.thaw();
    ASSERT_TRUE(waitUntil(
        [&] {
            return keys.isKeyKnown(QStringLiteral("Groq")) &&
                   page.card(AIProvider::groq)->status()->text() != QStringLiteral("Checking…");
        },
        30000));
    EXPECT_EQ(keys.getAPIKey(QStringLiteral("Groq")), QStringLiteral("gsk-stored"));
    ASSERT_TRUE(
        waitUntil([&] { return keychain.getData(APIKeyManager::keychainAccount("OpenAI"), true).has_value(); }, 30000));
    EXPECT_EQ(keychain.getData(APIKeyManager::keychainAccount("OpenAI"), true), QByteArray("sk-typed"));
    const std::optional<TranscriptionError> answered = await(registry.awaitModelKey(*groqModel));
    EXPECT_FALSE(answered);
}

// A save the frozen keyring leaves unanswered past its bound, and carries out once
// thawed: the page says it is saving until then, and then that the key is set; the log
// says it was saved, never that it failed.
TEST(KeyringStallTest, SaveCarriedOutAfterTheStallIsToldAsSaved) {
    PrivateKeyring keyring;
    const QString keyringProblem = keyring.start();
    ASSERT_TRUE(keyringProblem.isEmpty()) << keyringProblem.toStdString();
    UserDefaults& defaults = UserDefaults::standard();
    defaults.set(QStringLiteral("APIKeyMigrationToKeychainCompleted_v2"), true);
    KeychainService keychain(QStringLiteral("com.quellstone.Quillsong.stall-save-test"));
    ASSERT_TRUE(keychain.saveString(QStringLiteral("gsk-old"), APIKeyManager::keychainAccount("Groq"), true));
    APIKeyManager::setInteractiveWait(std::chrono::milliseconds(50));
    KeychainService::setOperationTimeout(std::chrono::seconds(2));
    ShellEnvironmentReader shell;
    QTemporaryDir modelsRoot;
    APIKeyManager keys(keychain, defaults, shell);
    ASSERT_TRUE(waitUntil([&] { return keys.isKeyKnown(QStringLiteral("Groq")); }, 30000));
    AIService ai(defaults, keys);
    LlamaLocalModelService local(defaults, modelsRoot.path());
    AIProviderDetailView page(AIProvider::groq, ai, keys, local, defaults);
    page.show();
    auto* masked = page.findChild<QLabel*>(QStringLiteral("maskedKey"));
    ASSERT_TRUE(masked);

    LogCapture log;
    keyring.freeze();
    EXPECT_TRUE(keys.saveAPIKey(QStringLiteral("gsk-typed"), QStringLiteral("Groq")));
    EXPECT_EQ(keys.getAPIKey(QStringLiteral("Groq")), QStringLiteral("gsk-typed")) << "in use at once";
    ASSERT_TRUE(waitUntil([&] { return masked->text() == QStringLiteral("Saving to the Keyring…"); }, 30000));
    // The save's own call gives up on the frozen keyring; the keyring then answers.
    ASSERT_TRUE(waitUntil([&] { return log.contains(QStringLiteral("did not answer the save")); }, 60000));
    keyring.thaw();
    ASSERT_TRUE(waitUntil([&] { return !keys.isKeyBeingWritten(QStringLiteral("Groq")); }, 120000));
    EXPECT_EQ(keychain.getData(APIKeyManager::keychainAccount("Groq"), true), QByteArray("gsk-typed"));
    EXPECT_EQ(masked->text(), QStringLiteral("••••••••"));
    EXPECT_EQ(keys.apiKeySource(QStringLiteral("Groq")), APIKeySource::keychain);
    EXPECT_FALSE(log.contains(QStringLiteral("Failed to save keychain item"))) << log.lines().join(u'\n').toStdString();
}

}  // namespace
}  // namespace quillsong::test
