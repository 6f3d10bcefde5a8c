// Pre-warming after a wake from sleep (logind's signal on a private bus) and the
// one-time download of a missing VAD model.
#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "dictation/dictation_controller.h"
#include "dictation/model_sources.h"
#include "engines/local_model_library.h"
#include "dictation/model_prewarm_service.h"
#include "engines/model_warmup.h"
#include "engines/vad_model_manager.h"
#include "engines_fixture.h"
#include "model/catalog/predefined_models.h"
#include "platform/defaults/user_defaults.h"
#include "platform/logind/sleep_monitor.h"
#include "support/async.h"
#include "support/private_bus.h"
#include "support/test_services.h"
#include "support/waits.h"

using namespace quillsong;
using namespace quillsong::test;

namespace {
QString sha256Of(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
}

void emitPrepareForSleep(QDBusConnection& logind, bool start) {
    QDBusMessage signal =
        QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                   QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"));
    signal << start;
    ASSERT_TRUE(logind.send(signal));
}
}  // namespace

TEST_F(EngineTest, PrewarmRunsAtLaunchAndAfterAWake) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    QDBusConnection app = QDBusConnection::connectToBus(bus.address, QStringLiteral("app"));
    QDBusConnection logind = QDBusConnection::connectToBus(bus.address, QStringLiteral("logind"));
    ASSERT_TRUE(logind.registerService(QStringLiteral("org.freedesktop.login1")));

    setWarmupClipPathOverride(speechClip());
    ModelPrewarmService::setDelayMs(50);
    auto& defaults = UserDefaults::standard();
    defaults.set(QStringLiteral("PrewarmModelOnWake"), true);
    QDir().mkpath(QDir(AppPaths::applicationSupport()).filePath(QStringLiteral("WhisperModels")));
    QFile::copy(testModel("ggml-test-tiny.bin"),
                QDir(AppPaths::applicationSupport()).filePath(QStringLiteral("WhisperModels/ggml-tiny.bin")));
    defaults.set(QStringLiteral("CurrentTranscriptionModel"), QStringLiteral("ggml-tiny"));
    LocalModelLibrary library(UserDefaults::standard(), testModelSources());
    ASSERT_TRUE(library.currentTranscriptionModel());

    ModelPrewarmService service(UserDefaults::standard(), testKeys(), &library, app);
    QSignalSpy finished(&service, &ModelPrewarmService::prewarmFinished);
    ASSERT_TRUE(finished.wait(kEventWaitMs));  // the launch pre-warm
    EXPECT_TRUE(finished.takeFirst().at(0).toBool());

    emitPrepareForSleep(logind, true);  // going to sleep: nothing
    emitPrepareForSleep(logind, false);
    ASSERT_TRUE(finished.wait(kEventWaitMs));
    EXPECT_EQ(service.completedPrewarms(), 2);

    // A cloud model is skipped, and so is everything when the setting is off.
    for (const auto& m : PredefinedModels::models())
        if (isCloudProvider(m.provider())) library.setDefaultTranscriptionModel(m);
    EXPECT_FALSE(service.shouldPrewarm());
    defaults.set(QStringLiteral("PrewarmModelOnWake"), false);
    EXPECT_FALSE(service.shouldPrewarm());
    setWarmupClipPathOverride(std::nullopt);
}

// A dictation always comes first: the pre-warm neither starts during one nor goes on
// once one starts.
TEST_F(EngineTest, PrewarmGivesWayToADictation) {
    PrivateBus bus;
    QDBusConnection app = QDBusConnection::connectToBus(bus.address, QStringLiteral("app"));
    setWarmupClipPathOverride(speechClip());
    ModelPrewarmService::setDelayMs(50);
    UserDefaults::standard().set(QStringLiteral("PrewarmModelOnWake"), true);
    QDir().mkpath(QDir(AppPaths::applicationSupport()).filePath(QStringLiteral("WhisperModels")));
    QFile::copy(testModel("ggml-test-tiny.bin"),
                QDir(AppPaths::applicationSupport()).filePath(QStringLiteral("WhisperModels/ggml-tiny.bin")));
    UserDefaults::standard().set(QStringLiteral("CurrentTranscriptionModel"), QStringLiteral("ggml-tiny"));
    LocalModelLibrary library(UserDefaults::standard(), testModelSources());
    ASSERT_TRUE(library.currentTranscriptionModel());
    DictationController state(testDictationServices(library));

    state.setRecordingState(RecordingState::recording);
    ModelPrewarmService service(UserDefaults::standard(), testKeys(), &library, app);
    service.giveWayTo(&state);
    QSignalSpy finished(&service, &ModelPrewarmService::prewarmFinished);
    ASSERT_TRUE(finished.wait(kEventWaitMs));  // the launch pre-warm, skipped
    EXPECT_FALSE(finished.takeFirst().at(0).toBool());
    EXPECT_EQ(service.completedPrewarms(), 0);

    // Started while idle, stopped by the dictation that begins.
    state.setRecordingState(RecordingState::idle);
    service.performPrewarm();
    state.setRecordingState(RecordingState::recording);
    ASSERT_TRUE(finished.count() > 0 || finished.wait(kEventWaitMs));
    EXPECT_FALSE(finished.takeFirst().at(0).toBool());
    EXPECT_EQ(service.completedPrewarms(), 0);

    state.setRecordingState(RecordingState::idle);
    service.performPrewarm();
    ASSERT_TRUE(finished.count() > 0 || finished.wait(kEventWaitMs));
    EXPECT_TRUE(finished.takeFirst().at(0).toBool()) << "an undisturbed pre-warm completes";
    setWarmupClipPathOverride(std::nullopt);
}

// With or without a pinned checksum, a VAD model file is fetched once and put in place.
TEST_F(EngineTest, MissingVadModelIsDownloadedOnceIntoTheModelsFolder) {
    LoopbackHttpServer http;
    int requests = 0;
    http.handle("GET", "/vad.bin", [&](const auto&, auto& res) {
        ++requests;
        QFile f(testModel("ggml-silero-test.bin"));
        f.open(QIODevice::ReadOnly);
        res.set_content(f.readAll().toStdString(), "application/octet-stream");
    });
    UserDefaults::standard().set(QStringLiteral("VADModelDownloadURL"),
                                 http.url(QStringLiteral("/vad.bin")).toString());
    for (const QString& pin : {sha256Of(testModel("ggml-silero-test.bin")), QString()}) {
        SCOPED_TRACE(pin.isEmpty() ? "without a pin" : "with the pin");
        requests = 0;
        UserDefaults::standard().set(QStringLiteral("VADModelSHA256"), pin);
        VADModelManager manager(UserDefaults::standard());
        manager.setResourceDirectories({});
        const QString models = QDir::homePath() + (pin.isEmpty() ? "/models-unpinned" : "/models-pinned");
        manager.setModelsDirectory(models);

        QSignalSpy done(&manager, &VADModelManager::downloadFinished);
        EXPECT_EQ(manager.getModelPath(), std::nullopt);  // runs without VAD meanwhile
        EXPECT_EQ(manager.getModelPath(), std::nullopt);  // no second download
        ASSERT_TRUE(done.wait(kEventWaitMs));
        EXPECT_TRUE(done.takeFirst().at(0).toBool()) << manager.lastError().toStdString();
        EXPECT_EQ(requests, 1);
        EXPECT_EQ(manager.getModelPath(), QDir(models).filePath(VADModelManager::modelFileName()));
        EXPECT_EQ(manager.state(), VADModelManager::State::available);
    }
}

// A download that is no VAD model, or not the pinned file, is deleted and reported.
TEST_F(EngineTest, VadDownloadIsCheckedBeforeItIsUsed) {
    LoopbackHttpServer http;
    std::string body;
    http.handle("GET", "/vad.bin", [&](const auto&, auto& res) { res.set_content(body, "application/octet-stream"); });
    auto& defaults = UserDefaults::standard();
    defaults.set(QStringLiteral("VADModelDownloadURL"), http.url(QStringLiteral("/vad.bin")).toString());
    const QString models = QDir::homePath() + "/models";
    const QString target = QDir(models).filePath(VADModelManager::modelFileName());
    QFile model(testModel("ggml-silero-test.bin"));
    ASSERT_TRUE(model.open(QIODevice::ReadOnly));
    const std::string modelBytes = model.readAll().toStdString();

    struct Case {
        const char* name;
        QString pin;
        std::string body;
        const char* error;
    } const cases[] = {
        {"no model, no pin", QString(), std::string(4096, 'x'), "not a usable model"},
        {"no model, pinned", sha256Of(testModel("ggml-silero-test.bin")), std::string(4096, 'x'), "not a usable model"},
        {"a model, not the pinned one", QString(64, u'0'), modelBytes, "checksum does not match"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        body = c.body;
        defaults.set(QStringLiteral("VADModelSHA256"), c.pin);
        VADModelManager manager(UserDefaults::standard());
        manager.setResourceDirectories({});
        manager.setModelsDirectory(models);
        EXPECT_EQ(manager.state(), VADModelManager::State::missing);
        QSignalSpy done(&manager, &VADModelManager::downloadFinished);
        EXPECT_EQ(manager.getModelPath(), std::nullopt);
        ASSERT_TRUE(done.count() > 0 || done.wait(kEventWaitMs));
        EXPECT_FALSE(done.takeFirst().at(0).toBool());
        EXPECT_EQ(manager.state(), VADModelManager::State::failed);
        EXPECT_TRUE(manager.lastError().contains(QLatin1String(c.error))) << manager.lastError().toStdString();
        EXPECT_FALSE(QFile::exists(target));
        EXPECT_TRUE(QDir(models).entryList(QDir::Files | QDir::Hidden).isEmpty())
            << "the refused download left "
            << QDir(models).entryList(QDir::Files | QDir::Hidden).join(u',').toStdString();
    }
}

// The default download is pinned; a mirror from the settings is pinned only by its own pin.
TEST_F(EngineTest, TheVadPinFollowsTheDownloadAddress) {
    auto& defaults = UserDefaults::standard();
    const QByteArray builtIn = VADModelManager::builtInSha256();
    ASSERT_EQ(builtIn.size(), 64);
    struct Case {
        const char* name;
        QString url;
        QString pin;
        QByteArray expected;
    } const cases[] = {
        {"default address", QString(), QString(), builtIn},
        {"default address named in the settings", VADModelManager::defaultDownloadUrl().toString(), QString(), builtIn},
        {"a mirror without a pin", QStringLiteral("http://127.0.0.1:1/vad.bin"), QString(), QByteArray()},
        {"a mirror with its pin", QStringLiteral("http://127.0.0.1:1/vad.bin"), QStringLiteral(" AB12 "), "ab12"},
        {"the default address with another pin", QString(), QStringLiteral("cd34"), "cd34"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        defaults.set(QStringLiteral("VADModelDownloadURL"), c.url);
        defaults.set(QStringLiteral("VADModelSHA256"), c.pin);
        EXPECT_EQ(VADModelManager(defaults).expectedSha256(), c.expected);
    }
}
