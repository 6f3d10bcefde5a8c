// Model files, selection and the prompt of the controller.
#include <QTest>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "engines/model_file_verifier.h"
#include "dictation/model_sources.h"
#include "engines/local_model_library.h"
#include "engines/whisper_context.h"
#include "engines/whisper_prompt.h"
#include "engines_fixture.h"
#include "model/catalog/predefined_models.h"
#include "platform/defaults/user_defaults.h"
#include "platform/notifications/notification_center.h"
#include "power_mode/power_mode_manager.h"
#include "platform/notifications/toast_presenter.h"
#include "support/async.h"
#include "support/test_services.h"
#include "model/settings/settings_keys.h"
#include "support/waits.h"

using namespace quillsong;
using namespace quillsong::test;

namespace {
struct Toast {
    QString title;
    NotificationType kind;
    double seconds;
};
struct ToastLog : ToastPresenter {
    QList<Toast>& toasts;
    explicit ToastLog(QList<Toast>& list) : toasts(list) {}
    void showNotification(const QString& t, NotificationType k, double s) override { toasts.append({t, k, s}); }
};
QString modelsDir() { return QDir(AppPaths::applicationSupport()).filePath(QStringLiteral("WhisperModels")); }
int countNamed(const QList<TranscriptionModel>& list, const QString& name) {
    return std::count_if(list.cbegin(), list.cend(), [&](const auto& m) { return m.name() == name; });
}
}  // namespace

TEST_F(EngineTest, ScanImportAndDelete) {
    QDir().mkpath(modelsDir());
    QFile source(testModel("ggml-test-tiny.bin"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray modelBytes = source.readAll();
    writeFile(QStringLiteral("Model.BIN"), modelBytes);
    writeFile(QStringLiteral("ggml-base.bin"), modelBytes);
    QFile::copy(QDir::homePath() + "/Model.BIN", modelsDir() + "/Other.BIN");
    QDir().mkpath(modelsDir() + "/orphan-encoder.mlmodelc");
    QList<Toast> toasts;
    ToastLog toastLog(toasts);
    LocalModelLibrary library(UserDefaults::standard(), testModelSources(), toastLog);
    EXPECT_TRUE(library.availableModels().isEmpty());  // Other.BIN and the encoder folder are not models

    library.importLocalModel(QDir::homePath() + "/Model.BIN");
    ASSERT_EQ(library.availableModels().size(), 1);
    EXPECT_EQ(library.availableModels()[0].name, QStringLiteral("Model"));
    EXPECT_TRUE(QFileInfo::exists(modelsDir() + "/Model.bin"));
    EXPECT_EQ(countNamed(library.allAvailableModels(), QStringLiteral("Model")), 1);
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts[0].title, QStringLiteral("Imported Model.bin"));

    const int before = library.allAvailableModels().size();
    library.importLocalModel(QDir::homePath() + "/ggml-base.bin");  // a catalogue name: no imported description
    EXPECT_EQ(library.allAvailableModels().size(), before);
    library.importLocalModel(QDir::homePath() + "/ggml-base.bin");
    EXPECT_EQ(toasts.last().title, QStringLiteral("A model named ggml-base.bin already exists"));
    EXPECT_EQ(toasts.last().kind, NotificationType::warning);
    library.importLocalModel(writeFile(QStringLiteral("notes.txt"), "x"));
    EXPECT_EQ(toasts.size(), 3);
    // A file the loader would choke on (a downloaded HTML page, a cut file) is refused.
    library.importLocalModel(writeFile(QStringLiteral("Broken.bin"), modelBytes.left(4096)));
    ASSERT_EQ(toasts.size(), 4);
    EXPECT_TRUE(toasts.last().title.startsWith(
        QStringLiteral("Failed to import model: The file is not a usable whisper model: ")))
        << toasts.last().title.toStdString();
    EXPECT_EQ(toasts.last().kind, NotificationType::error);
    EXPECT_FALSE(QFileInfo::exists(modelsDir() + "/Broken.bin"));

    // A rescan finds both; ids are fresh.
    const QUuid oldId = library.availableModels()[0].id;
    library.loadAvailableModels();
    EXPECT_EQ(library.availableModels().size(), 2);
    EXPECT_NE(library.availableModels()[0].id, oldId);

    // Deleting the current model clears the selection and its encoder folder.
    QDir().mkpath(modelsDir() + "/Model-encoder.mlmodelc");
    library.refreshAllAvailableModels();
    for (const auto& m : library.allAvailableModels())
        if (m.name() == QStringLiteral("Model")) library.setDefaultTranscriptionModel(m);
    const WhisperModel model = *std::find_if(library.availableModels().cbegin(), library.availableModels().cend(),
                                             [](const auto& m) { return m.name == QStringLiteral("Model"); });
    library.deleteModel(model);
    EXPECT_FALSE(QFileInfo::exists(modelsDir() + "/Model.bin"));
    EXPECT_FALSE(QFileInfo::exists(modelsDir() + "/Model-encoder.mlmodelc"));
    EXPECT_FALSE(library.currentTranscriptionModel());
    EXPECT_FALSE(UserDefaults::standard().hasStoredValue(QStringLiteral("CurrentTranscriptionModel")));
    EXPECT_EQ(countNamed(library.allAvailableModels(), QStringLiteral("Model")), 0);
    // A file already gone: logged, the list keeps the entry.
    library.deleteModel(model);
}

TEST_F(EngineTest, RestoresTheStoredModelAndAnnouncesChanges) {
    UserDefaults::standard().set(QStringLiteral("CurrentTranscriptionModel"), QStringLiteral("parakeet-tdt-0.6b-v3"));
    QStringList posted;
    QObject context;
    for (const QString& name : {Notifications::didChangeModel, Notifications::appSettingsDidChange})
        NotificationCenter::defaultCenter().addObserver(name, &context, [&](const Notification& n) {
            posted << n.name + ":" + n.userInfo.value(Notifications::Keys::modelName).toString();
        });
    LocalModelLibrary library(UserDefaults::standard(), testModelSources());
    ASSERT_TRUE(library.currentTranscriptionModel());
    EXPECT_EQ(library.currentTranscriptionModel()->name(), QStringLiteral("parakeet-tdt-0.6b-v3"));
    EXPECT_TRUE(library.isModelLoaded());  // a model of another provider needs no load
    EXPECT_EQ(posted, (QStringList{QStringLiteral("didChangeModel:parakeet-tdt-0.6b-v3"),
                                   QStringLiteral("appSettingsDidChange:")}));

    // An imported model chosen before a restart is chosen after it: by the default
    // Power Mode's model (which wins at launch), and by the stored name alone.
    UserDefaults::standard().set(QStringLiteral("CurrentTranscriptionModel"), QStringLiteral("my-own"));
    testPowerModes().updateDefaultTranscriptionModel(QStringLiteral("my-own"));
    ASSERT_TRUE(QFile::copy(testModel("ggml-test-tiny.bin"), modelsDir() + "/my-own.bin"));  // a usable file
    {
        LocalModelLibrary next(UserDefaults::standard(), testModelSources());
        ASSERT_TRUE(next.currentTranscriptionModel());
        EXPECT_EQ(next.currentTranscriptionModel()->name(), QStringLiteral("my-own"));
        EXPECT_EQ(next.currentTranscriptionModel()->provider(), ModelProvider::local);
        EXPECT_EQ(countNamed(next.allAvailableModels(), QStringLiteral("my-own")), 1);
    }
    testPowerModes().updateDefaultTranscriptionModel(QString());
    UserDefaults::standard().set(QStringLiteral("CurrentTranscriptionModel"), QStringLiteral("my-own"));
    LocalModelLibrary afterRestart(UserDefaults::standard(), testModelSources());
    ASSERT_TRUE(afterRestart.currentTranscriptionModel());
    EXPECT_EQ(afterRestart.currentTranscriptionModel()->name(), QStringLiteral("my-own"));
    // The file's check (a child process) ends before the test does.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return ModelFileVerifier::isVerified(modelsDir() + "/my-own.bin"); }, kEventWaitMs));
}

TEST(WhisperPromptTest, FollowsTheLanguageWhereverItChanges) {
    auto& defaults = UserDefaults::standard();
    defaults.set(QStringLiteral("SelectedLanguage"), QStringLiteral("de"));
    int posts = 0;
    QObject context;
    NotificationCenter::defaultCenter().addObserver(Notifications::promptDidChange, &context,
                                                    [&](const Notification&) { ++posts; });
    WhisperPrompt prompt(UserDefaults::standard());
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(defaults.stringValue(QStringLiteral("TranscriptionPrompt")),
              QStringLiteral("Hallo, wie geht es dir? Schön dich kennenzulernen."));
    // No languageDidChange: a plain settings change must still reach the prompt.
    defaults.set(QStringLiteral("SelectedLanguage"), QStringLiteral("sv"));
    EXPECT_EQ(prompt.transcriptionPrompt(), QString());
    EXPECT_EQ(defaults.stringValue(QStringLiteral("TranscriptionPrompt")), QString());
    defaults.removeObject(QStringLiteral("SelectedLanguage"));
    EXPECT_EQ(prompt.transcriptionPrompt(), QStringLiteral("Hello, how are you doing? Nice to meet you."));

    prompt.setCustomPrompt(QStringLiteral("Hej"), QStringLiteral("sv"));
    prompt.setCustomPrompt(QString(), QStringLiteral("fr"));
    EXPECT_EQ(prompt.getLanguagePrompt(QStringLiteral("sv")), QStringLiteral("Hej"));
    EXPECT_EQ(prompt.getLanguagePrompt(QStringLiteral("fr")),
              QStringLiteral("Bonjour, comment allez-vous? Ravi de vous rencontrer."));
    EXPECT_EQ(prompt.getLanguagePrompt(QStringLiteral("he")), QStringLiteral(",שלום, מה שלומך? נעים להכיר"));

    defaults.set(settings::customLanguagePrompts,
                 QVariantMap{{QStringLiteral("sv"), QStringLiteral("Hej")}, {QStringLiteral("de"), 3}});
    WhisperPrompt mixed(UserDefaults::standard());
    EXPECT_TRUE(mixed.customPrompts().isEmpty());
}
