// Pre-warming after a wake from sleep (logind's signal on a private bus) and the
// one-time download of a missing VAD model.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <gtest/gtest.h>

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

using namespace quillsong;
using namespace quillsong::test;

namespace {
// A private bus daemon for the test process.
class PrivateBus {
public:
    PrivateBus() {
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        m_daemon.waitForReadyRead(5000);
        address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus() {
        m_daemon.terminate();
        m_daemon.waitForFinished(2000);
    }
    QString address;

private:
    QProcess m_daemon;
};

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
    LocalModelLibrary library(model_sources::selectionSources());
    ASSERT_TRUE(library.currentTranscriptionModel());

    ModelPrewarmService service(&library, app);
    QSignalSpy finished(&service, &ModelPrewarmService::prewarmFinished);
    ASSERT_TRUE(finished.wait(90000));  // the launch pre-warm
    EXPECT_TRUE(finished.takeFirst().at(0).toBool());

    emitPrepareForSleep(logind, true);  // going to sleep: nothing
    emitPrepareForSleep(logind, false);
    ASSERT_TRUE(finished.wait(90000));
    EXPECT_EQ(service.completedPrewarms(), 2);

    // A cloud model is skipped, and so is everything when the setting is off.
    for (const auto& m : PredefinedModels::models())
        if (isCloudProvider(m.provider())) library.setDefaultTranscriptionModel(m);
    EXPECT_FALSE(service.shouldPrewarm());
    defaults.set(QStringLiteral("PrewarmModelOnWake"), false);
    EXPECT_FALSE(service.shouldPrewarm());
    setWarmupClipPathOverride(std::nullopt);
}

TEST_F(EngineTest, MissingVadModelIsDownloadedOnceIntoTheModelsFolder) {
    LoopbackServer http;
    int requests = 0;
    http.server.Get("/vad.bin", [&](const auto&, auto& res) {
        ++requests;
        QFile f(testModel("ggml-silero-test.bin"));
        f.open(QIODevice::ReadOnly);
        res.set_content(f.readAll().toStdString(), "application/octet-stream");
    });
    http.start();
    UserDefaults::standard().set(QStringLiteral("VADModelDownloadURL"), http.url(QStringLiteral("/vad.bin")));
    VADModelManager manager;
    manager.setResourceDirectories({});
    const QString models = QDir::homePath() + "/models";
    manager.setModelsDirectory(models);

    QSignalSpy done(&manager, &VADModelManager::downloadFinished);
    EXPECT_EQ(manager.getModelPath(), std::nullopt);  // runs without VAD meanwhile
    EXPECT_EQ(manager.getModelPath(), std::nullopt);  // no second download
    ASSERT_TRUE(done.wait(90000));
    EXPECT_TRUE(done.takeFirst().at(0).toBool());
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(manager.getModelPath(), QDir(models).filePath(VADModelManager::modelFileName()));
}
