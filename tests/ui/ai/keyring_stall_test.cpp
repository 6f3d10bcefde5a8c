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
#include "support/pulse_rig.h"
#include "support/rigs.h"
#include "ui/ai/ai_providers_view.h"
#include "ui/ai/ai_widgets.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <iostream>

namespace quillsong::test {
namespace {

// gnome-keyring on a session bus of its own, unlocked, which the test can freeze.
class PrivateKeyring {
public:
    ::testing::AssertionResult start() {
        // No service activation: only the keyring started here answers for the secrets.
        const QString config = m_runtime.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) return ::testing::AssertionFailure() << "cannot write the bus config";
        file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                  "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                  "<busconfig><type>session</type><listen>unix:path=%1/bus</listen>"
                                  "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                  "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                       .arg(m_runtime.path())
                       .toUtf8());
        file.close();
        m_bus.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config,
                                                    QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!m_bus.waitForStarted(10000)) return ::testing::AssertionFailure() << "dbus-daemon did not start";
        QByteArray address;
        while (!address.contains('\n') && m_bus.waitForReadyRead(10000)) address += m_bus.readAllStandardOutput();
        address = address.trimmed();
        if (address.isEmpty()) return ::testing::AssertionFailure() << "dbus-daemon gave no address";
        // Every D-Bus connection of this process is made after this point.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(address));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        m_keyring.setProcessEnvironment(env);
        m_keyring.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_keyring.start(
            QStringLiteral("gnome-keyring-daemon"),
            {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        if (!m_keyring.waitForStarted(10000)) return ::testing::AssertionFailure() << "gnome-keyring did not start";
        m_keyring.write("stall-test-keyring");
        m_keyring.closeWriteChannel();
        KeychainService probe(QStringLiteral("com.quellstone.Quillsong.stall-probe"));
        if (!waitUntil([&] { return probe.saveString(QStringLiteral("x"), QStringLiteral("probe"), true); }, 30000))
            return ::testing::AssertionFailure() << "the private keyring never stored an item";
        return ::testing::AssertionSuccess();
    }
    void freeze() { ::kill(pid_t(m_keyring.processId()), SIGSTOP); }
    void thaw() { ::kill(pid_t(m_keyring.processId()), SIGCONT); }
    ~PrivateKeyring() {
        thaw();
        m_keyring.terminate();
        m_keyring.waitForFinished(10000);
        m_bus.terminate();
        m_bus.waitForFinished(10000);
    }

private:
    QTemporaryDir m_runtime;
    QProcess m_bus;
    QProcess m_keyring;
};

void report(const char* what, qint64 ms) { std::cout << "[figure] " << what << ": " << ms << " ms\n"; }

TEST(KeyringStallTest, PageSaveAndDictationAnswerWhileTheKeyringIsFrozen) {
    PrivateKeyring keyring;
    ASSERT_TRUE(keyring.start());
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

}  // namespace
}  // namespace quillsong::test
