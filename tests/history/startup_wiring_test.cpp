#include "support/app_fixture.h"
#include "support/waits.h"
#include "audio/wav_file.h"
#include "history/interrupted_dictations.h"
#include "history/recording_cleanup_manager.h"
#include "history/retention_transcription_cleanup.h"
#include "model/settings/settings_keys.h"
#include "platform/notifications/notification_center.h"
#include "platform/paths/app_paths.h"

#include <QTest>

namespace quillsong::test {
namespace {

class MaintenanceAtStartup : public AppFixture {};

// The clean-ups run from the start and go on while the window is closed to the tray;
// showing the main content runs the migrations.
TEST_F(MaintenanceAtStartup, CleanUpsRunWhileTheWindowIsClosedAndShowingItMigrates) {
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
    EXPECT_TRUE(recordings.isTimerRunning()) << "transcription clean-up is off";
    EXPECT_EQ(store.variationCount(), 0) << "migrations wait for the main content";

    quillsong.mainContentDidAppear();
    EXPECT_EQ(store.variations(*store.transcription(enhancedId)).size(), 1);
    quillsong.mainContentDidDisappear();
    EXPECT_TRUE(retention.isMonitoring());
    EXPECT_TRUE(recordings.isTimerRunning());

    // "Delete immediately" with the window closed: a finished dictation goes at once.
    defaults->set(settings::isTranscriptionCleanupEnabled, true);
    defaults->set(settings::transcriptionRetentionMinutes, 0);
    Transcription dictated;
    dictated.text = QStringLiteral("private words");
    dictated.transcriptionStatus = TranscriptionStatus::completed;
    ASSERT_TRUE(store.insert(dictated));
    NotificationCenter::defaultCenter().post(Notifications::transcriptionCompleted, QVariant::fromValue(dictated));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !store.transcription(dictated.id); }, kEventWaitMs));
    EXPECT_EQ(store.variationCount(), 1);
}

// A recording a kill left without an entry is in the history soon after the next start.
TEST_F(MaintenanceAtStartup, InterruptedDictationIsFiledAtStart) {
    QDir().mkpath(AppPaths::recordingsDir());
    const QString cut = AppPaths::recordingsDir() + QStringLiteral("/cut-short.wav");
    {
        audio::WavWriter wav;
        ASSERT_TRUE(wav.open(cut));
        const QByteArray samples(32000, '\1');
        ASSERT_TRUE(wav.append(samples.constData(), samples.size()));
    }
    QFile file(cut);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime);
    file.close();
    QuillsongApp& quillsong = launch();
    DataStore& store = *quillsong.container().store;
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.transcriptionCount() == 1; }, kEventWaitMs));
    const Transcription filed = store.transcriptions().first();
    EXPECT_EQ(filed.audioFileName, QStringLiteral("cut-short.wav"));
    EXPECT_EQ(filed.text, interruptedDictationText());
    EXPECT_TRUE(std::any_of(toasts.shown.cbegin(), toasts.shown.cend(), [](const RecordedToast& toast) {
        return toast.title == QStringLiteral("An interrupted dictation is in History, ready to transcribe again");
    }));
}

}  // namespace
}  // namespace quillsong::test
