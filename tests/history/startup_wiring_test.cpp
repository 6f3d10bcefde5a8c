#include "support/app_fixture.h"
#include "history/recording_cleanup_manager.h"
#include "history/retention_transcription_cleanup.h"
#include "model/settings/settings_keys.h"

#include <QTest>

namespace quillsong::test {
namespace {

class MaintenanceAtStartup : public AppFixture {};

TEST_F(MaintenanceAtStartup, ShowingTheMainContentRunsTheMigrationAndTheTimers) {
    QDir().mkpath(storeFolder);
    qint64 enhancedId = 0;
    {
        std::unique_ptr<DataStore> before = DataStore::open(storeFolder + QStringLiteral("/default.store"));
        ASSERT_TRUE(before);
        Transcription t;
        t.text = QStringLiteral("raw");
        t.enhancedText = QStringLiteral("Polished.");
        ASSERT_TRUE(before->insert(t));
        enhancedId = *t.persistentId;
    }
    QuillsongApp& quillsong = launch();
    TranscriptionAutoCleanupService& retention = quillsong.transcriptionCleanup();
    AudioCleanupManager& recordings = quillsong.audioCleanup();
    DataStore& store = *quillsong.container().store;
    EXPECT_TRUE(retention.isMonitoring()) << "the observer starts with the application";
    EXPECT_FALSE(recordings.isTimerRunning());
    EXPECT_EQ(store.variationCount(), 0) << "migrations wait for the main content";

    quillsong.mainContentDidAppear();
    EXPECT_EQ(store.variations(*store.transcription(enhancedId)).size(), 1);
    EXPECT_TRUE(recordings.isTimerRunning()) << "transcription clean-up is off";

    quillsong.mainContentDidDisappear();
    EXPECT_FALSE(retention.isMonitoring());
    EXPECT_FALSE(recordings.isTimerRunning());

    defaults->set(settings::isTranscriptionCleanupEnabled, true);
    quillsong.mainContentDidAppear();
    EXPECT_TRUE(retention.isMonitoring()) << "showing the content again resumes the observer";
    EXPECT_FALSE(recordings.isTimerRunning()) << "transcription clean-up has the upper hand";
    EXPECT_EQ(store.variationCount(), 1);
    QTest::qWait(20);
}

}  // namespace
}  // namespace quillsong::test
