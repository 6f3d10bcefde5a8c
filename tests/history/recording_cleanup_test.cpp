#include "history/recording_cleanup_manager.h"
#include "maintenance_fixture.h"
#include "model/settings/settings_keys.h"

#include <QTest>

namespace quillsong::test {
namespace {

constexpr qint64 kDay = 86400;

class RecordingRetention : public MaintenanceTest {
protected:
    void SetUp() override {
        MaintenanceTest::SetUp();
        manager = std::make_unique<AudioCleanupManager>(*defaults, [this] { return now; });
    }
    void setRule(bool on, const QVariant& days) {
        defaults->set(settings::isAudioCleanupEnabled, on);
        defaults->set(settings::audioRetentionPeriod, days);
    }
    std::unique_ptr<AudioCleanupManager> manager;
};

// The timed run at each setting: old recordings go, their records stay with the name
// cleared; a missing file keeps its name; a name that would leave the folder is
// never followed.
TEST_F(RecordingRetention, TimedRunRemovesOldRecordingsAndKeepsTheRecords) {
    struct Case {
        const char* name;
        bool enabled;
        QVariant days;
        bool oldGoes;     // the 8-day-old recording
        bool recentGoes;  // the 6-day-old one
    };
    const Case cases[] = {
        {"seven days", true, 7, true, false},
        {"zero days: everything before now", true, 0, true, true},
        {"negative counts as zero", true, -3, true, true},
        {"not a number keeps the default week", true, QStringLiteral("a fortnight"), true, false},
        {"off", false, 0, false, false},
    };
    const QString outside = QDir(AppPaths::applicationSupport()).filePath(QStringLiteral("outside.wav"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setRule(c.enabled, c.days);
        writeFile(outside, "outside");
        const Transcription old = addTranscription(8 * kDay, QStringLiteral("old.wav"));
        const Transcription recent = addTranscription(6 * kDay, QStringLiteral("recent.wav"));
        const Transcription missing = addTranscription(9 * kDay, QStringLiteral("missing.wav"), false);
        const Transcription escaping = addTranscription(9 * kDay, QStringLiteral("../outside.wav"), false);
        const Transcription future = addTranscription(-60, QStringLiteral("future.wav"));

        manager->runCleanup(*store);

        EXPECT_EQ(present(recordingAt(QStringLiteral("old.wav"))), !c.oldGoes);
        EXPECT_EQ(stored(old)->audioFileName.has_value(), !c.oldGoes);
        EXPECT_EQ(stored(old)->text, old.text);
        EXPECT_EQ(present(recordingAt(QStringLiteral("recent.wav"))), !c.recentGoes);
        EXPECT_EQ(stored(recent)->audioFileName.has_value(), !c.recentGoes);
        EXPECT_EQ(stored(missing)->audioFileName, QStringLiteral("missing.wav"));
        EXPECT_EQ(stored(escaping)->audioFileName, QStringLiteral("../outside.wav"));
        EXPECT_TRUE(present(outside));
        EXPECT_TRUE(present(recordingAt(QStringLiteral("future.wav"))));
        EXPECT_EQ(stored(future)->audioFileName, QStringLiteral("future.wav"));
        EXPECT_EQ(store->transcriptionCount(), 5);
        removeAllTranscriptions();
    }
}

// The manual clean-up works with the timed one off: the analysis counts the files that
// exist, the deletion removes exactly those, and a second deletion finds nothing.
TEST_F(RecordingRetention, AnalysisAndDeletionOfTheListedRecordings) {
    setRule(false, 7);
    const Transcription a = addTranscription(10 * kDay, QStringLiteral("a.wav"));
    writeRecording(QStringLiteral("a.wav"), QByteArray(1000, 'a'));
    const Transcription b = addTranscription(30 * kDay, QStringLiteral("b.wav"));
    writeRecording(QStringLiteral("b.wav"), QByteArray(234, 'b'));
    addTranscription(10 * kDay, QStringLiteral("vanished.wav"), false);
    addTranscription(10 * kDay, QStringLiteral("../default.store"), false);
    addTranscription(2 * kDay, QStringLiteral("young.wav"));

    const AudioCleanupManager::Analysis analysis = manager->analyzeOldAudioFiles(*store);
    EXPECT_EQ(analysis.fileCount, 2);
    EXPECT_EQ(analysis.totalSize, 1234);
    ASSERT_EQ(analysis.transcriptions.size(), 2);

    // Edited between the analysis and the deletion: the edit survives.
    Transcription edited = *stored(b);
    edited.text = QStringLiteral("corrected later");
    ASSERT_TRUE(store->save(edited));

    const AudioCleanupManager::Deletion deletion = manager->deleteOldAudioFiles(analysis.transcriptions, *store);
    EXPECT_EQ(deletion.deletedCount, analysis.fileCount);
    EXPECT_EQ(deletion.errorCount, 0);
    EXPECT_FALSE(present(recordingAt(QStringLiteral("a.wav"))));
    EXPECT_FALSE(present(recordingAt(QStringLiteral("b.wav"))));
    EXPECT_FALSE(stored(a)->audioFileName);
    EXPECT_FALSE(stored(b)->audioFileName);
    EXPECT_EQ(stored(b)->text, QStringLiteral("corrected later"));
    EXPECT_TRUE(present(AppPaths::storeFile()));
    EXPECT_TRUE(present(recordingAt(QStringLiteral("young.wav"))));

    const AudioCleanupManager::Deletion again = manager->deleteOldAudioFiles(analysis.transcriptions, *store);
    EXPECT_EQ(again.deletedCount, 0);
    EXPECT_EQ(again.errorCount, 0);
    EXPECT_EQ(manager->analyzeOldAudioFiles(*store).fileCount, 0);
}

TEST_F(RecordingRetention, TimerRunsAtOnceAndKeepsOneSchedule) {
    setRule(true, 7);
    const Transcription old = addTranscription(8 * kDay, QStringLiteral("old.wav"));
    manager->startCleanupTimer(*store);
    manager->startCleanupTimer(*store);
    EXPECT_TRUE(manager->isTimerRunning());
    EXPECT_TRUE(present(recordingAt(QStringLiteral("old.wav")))) << "the first run waits for the event loop";
    QTest::qWait(20);
    EXPECT_FALSE(present(recordingAt(QStringLiteral("old.wav"))));
    EXPECT_FALSE(stored(old)->audioFileName);
    manager->stopCleanupTimer();
    EXPECT_FALSE(manager->isTimerRunning());
}

}  // namespace
}  // namespace quillsong::test
