#include "history/retention_transcription_cleanup.h"
#include "maintenance_fixture.h"
#include "model/settings/settings_keys.h"

#include <QSignalSpy>
#include <QTest>

namespace quillsong::test {
namespace {

class TranscriptionRetention : public MaintenanceTest {
protected:
    void SetUp() override {
        MaintenanceTest::SetUp();
        service = std::make_unique<TranscriptionAutoCleanupService>(*defaults, [this] { return now; });
        removals = std::make_unique<QSignalSpy>(service.get(), &TranscriptionAutoCleanupService::recordingsRemoved);
    }
    // Waits until `count` batches of recordings have been removed in all.
    ::testing::AssertionResult removedBatches(int count) {
        if (QTest::qWaitFor([&] { return removals->count() >= count; }, 30000)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << removals->count() << " of " << count << " removal batches";
    }
    void setRule(bool on, const QVariant& minutes) {
        defaults->set(settings::isTranscriptionCleanupEnabled, on);
        defaults->set(settings::transcriptionRetentionMinutes, minutes);
    }
    void postCompleted(const QVariant& object) {
        NotificationCenter::defaultCenter().post(Notifications::transcriptionCompleted, object);
    }
    std::unique_ptr<TranscriptionAutoCleanupService> service;
    std::unique_ptr<QSignalSpy> removals;
};

TEST_F(TranscriptionRetention, RuleOffTouchesNothing) {
    setRule(false, 0);
    const Transcription old = addTranscription(90 * 86400, QStringLiteral("old.wav"));
    writeRecording(QStringLiteral("orphan.wav"), "x", 90 * 86400);
    service->startMonitoring(*store);
    postCompleted(QVariant::fromValue(old));
    service->cleanupOldTranscriptions(*store);
    service->cleanupOrphanedAudioFiles(*store);
    QCoreApplication::processEvents();
    EXPECT_TRUE(stored(old));
    EXPECT_TRUE(present(recordingAt(QStringLiteral("old.wav"))));
    EXPECT_TRUE(present(recordingAt(QStringLiteral("orphan.wav"))));
    EXPECT_EQ(deletedPosts, 0);
}

// What a batch run deletes at each retention: the records stamped before now minus the
// retention, with their recordings, and never a file outside the recordings folder.
TEST_F(TranscriptionRetention, BatchDeletesWhatIsOlderThanTheRetention) {
    struct Case {
        const char* name;
        QVariant minutes;
        qint64 cutoffSeconds;  // the effective retention
    };
    const Case cases[] = {
        {"sixty minutes", 60, 3600},
        {"at once", 0, 0},
        {"negative counts as at once", -5, 0},
        {"not a number keeps the default day", QStringLiteral("soon"), 86400},
    };
    const QString outside = QDir(AppPaths::applicationSupport()).filePath(QStringLiteral("keep-me.wav"));
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        removeAllTranscriptions();
        writeFile(outside, "outside");
        setRule(true, c.minutes);
        const qint64 limit = c.cutoffSeconds;
        const Transcription justOlder = addTranscription(limit + 1, QStringLiteral("older.wav"));
        const Transcription missingFile = addTranscription(limit + 60, QStringLiteral("gone.wav"), false);
        const Transcription escaping = addTranscription(limit + 60, QStringLiteral("../keep-me.wav"), false);
        const Transcription atCutoff = addTranscription(limit, QStringLiteral("at-cutoff.wav"));
        const Transcription newer = addTranscription(limit - 1, QStringLiteral("newer.wav"));
        TranscriptionVariation rewrite;
        rewrite.presetId = QStringLiteral("custom_A");
        rewrite.text = QStringLiteral("rewritten");
        ASSERT_TRUE(store->addVariation(justOlder, rewrite));
        deletedPosts = 0;

        service->cleanupOldTranscriptions(*store);
        ASSERT_TRUE(removedBatches(round));

        EXPECT_FALSE(stored(justOlder));
        EXPECT_FALSE(stored(missingFile));
        EXPECT_FALSE(stored(escaping));
        EXPECT_FALSE(present(recordingAt(QStringLiteral("older.wav"))));
        EXPECT_TRUE(present(outside)) << "a stored path never leads out of the recordings folder";
        EXPECT_EQ(store->variationCount(), 0);
        EXPECT_TRUE(stored(atCutoff)) << "a record stamped exactly at the cutoff stays";
        EXPECT_TRUE(present(recordingAt(QStringLiteral("at-cutoff.wav"))));
        EXPECT_TRUE(stored(newer));
        EXPECT_EQ(deletedPosts, 1);
        EXPECT_EQ(logCount(QStringLiteral("Cleaned up 3 old transcription(s)")), round);
        const qint64 left = store->transcriptionCount();
        service->cleanupOldTranscriptions(*store);
        EXPECT_EQ(store->transcriptionCount(), left);
        EXPECT_EQ(deletedPosts, 1) << "a run that finds nothing posts nothing";
    }
}

TEST_F(TranscriptionRetention, FailedSaveKeepsTheRecords) {
    setRule(true, 60);
    const Transcription old = addTranscription(7200, QStringLiteral("old.wav"));
    execOnStoreFile(
        "CREATE TRIGGER refuse BEFORE DELETE ON Transcription BEGIN SELECT RAISE(ABORT, 'disk says no'); END;");
    service->cleanupOldTranscriptions(*store);
    EXPECT_TRUE(stored(old));
    EXPECT_TRUE(present(recordingAt(QStringLiteral("old.wav")))) << "the entry keeps its recording";
    EXPECT_EQ(removals->count(), 0);
    EXPECT_EQ(deletedPosts, 0);
    EXPECT_EQ(logCount(QStringLiteral("Failed during transcription cleanup: ")), 1);

    // The same for an entry removed as soon as it completed.
    setRule(true, 0);
    service->startMonitoring(*store);
    postCompleted(QVariant::fromValue(old));
    EXPECT_TRUE(stored(old));
    EXPECT_TRUE(present(recordingAt(QStringLiteral("old.wav"))));
    EXPECT_EQ(logCount(QStringLiteral("Failed to save after transcription deletion: ")), 1);
}

// Below one minute each transcription goes as soon as its processing has ended,
// completed or failed; a missing recording does not keep the record.
TEST_F(TranscriptionRetention, ImmediateDeletionOnCompletion) {
    setRule(true, 0);
    service->startMonitoring(*store);
    ASSERT_TRUE(removedBatches(1));  // the start's orphan clean-up (of an empty folder)
    removals->clear();
    Transcription failed = addTranscription(0, QStringLiteral("failed.wav"));
    failed.transcriptionStatus = TranscriptionStatus::failed;
    ASSERT_TRUE(store->save(failed));
    const Transcription completed = addTranscription(0, QStringLiteral("done.wav"));
    const Transcription noFile = addTranscription(0, QStringLiteral("never-written.wav"), false);
    const Transcription escaping = addTranscription(0, QStringLiteral("../default.store"), false);
    deletedPosts = 0;

    for (const Transcription& t : {failed, completed, noFile, escaping}) postCompleted(QVariant::fromValue(t));

    for (const Transcription& t : {failed, completed, noFile, escaping}) EXPECT_FALSE(stored(t));
    ASSERT_TRUE(removedBatches(4));
    EXPECT_FALSE(present(recordingAt(QStringLiteral("failed.wav"))));
    EXPECT_FALSE(present(recordingAt(QStringLiteral("done.wav"))));
    EXPECT_TRUE(present(AppPaths::storeFile()));
    EXPECT_EQ(deletedPosts, 4);
    EXPECT_EQ(logCount(QStringLiteral("Failed to delete audio file: ")), 2);

    postCompleted(QStringLiteral("not a transcription"));
    EXPECT_EQ(logCount(QStringLiteral("Invalid transcription or missing model context")), 1);
    EXPECT_EQ(deletedPosts, 4);

    // Once stopped, completions are left to the next batch.
    service->stopMonitoring();
    const Transcription later = addTranscription(0, QStringLiteral("later.wav"));
    postCompleted(QVariant::fromValue(later));
    EXPECT_TRUE(stored(later));
}

TEST_F(TranscriptionRetention, CompletionWithARetentionSweepsTheOldOnes) {
    setRule(true, 60);
    service->startMonitoring(*store);
    ASSERT_TRUE(removedBatches(1));  // the start's orphan clean-up (of an empty folder)
    const Transcription old = addTranscription(3601, QStringLiteral("old.wav"));
    const Transcription fresh = addTranscription(0, QStringLiteral("fresh.wav"));
    writeRecording(QStringLiteral("orphan.wav"), "x", 3 * 86400);
    postCompleted(QVariant::fromValue(fresh));
    EXPECT_TRUE(stored(old)) << "the sweep waits for the event loop";
    ASSERT_TRUE(removedBatches(2));
    EXPECT_FALSE(stored(old));
    EXPECT_FALSE(present(recordingAt(QStringLiteral("old.wav"))));
    EXPECT_TRUE(stored(fresh));
    EXPECT_TRUE(present(recordingAt(QStringLiteral("orphan.wav")))) << "completions run no orphan clean-up";

    // Starting again runs both clean-ups.
    service->startMonitoring(*store);
    ASSERT_TRUE(removedBatches(3));
    EXPECT_FALSE(present(recordingAt(QStringLiteral("orphan.wav"))));
    EXPECT_TRUE(present(recordingAt(QStringLiteral("fresh.wav"))));
}

TEST_F(TranscriptionRetention, OrphanCleanupRemovesOnlyUnnamedSettledFiles) {
    setRule(true, 1440);
    const qint64 settled = TranscriptionAutoCleanupService::orphanGraceSeconds + 60;
    addTranscription(0, QStringLiteral("named.wav"));
    writeRecording(QStringLiteral("named.wav"), "n", settled);
    writeRecording(QStringLiteral("orphan.wav"), "o", settled);
    writeRecording(QStringLiteral(".hidden"), "h", settled);
    writeRecording(QStringLiteral("notes.txt"), "t", settled);
    writeRecording(QStringLiteral("being-written.wav"), "b", 30);
    QDir().mkpath(recordingAt(QStringLiteral("folder")));
    const QString target = QDir(AppPaths::applicationSupport()).filePath(QStringLiteral("target.wav"));
    writeFile(target, "target", settled);
    ASSERT_TRUE(QFile::link(target, recordingAt(QStringLiteral("link.wav"))));

    // An in-memory stand-in knows none of the history's names: it removes nothing.
    std::unique_ptr<DataStore> standIn = DataStore::open(DataStore::inMemoryPath);
    ASSERT_TRUE(standIn);
    service->cleanupOrphanedAudioFiles(*standIn);
    EXPECT_TRUE(present(recordingAt(QStringLiteral("orphan.wav"))));

    service->cleanupOrphanedAudioFiles(*store);
    ASSERT_TRUE(removedBatches(1));
    EXPECT_EQ(removals->first().first().toInt(), 4);
    QStringList left =
        QDir(recordingsDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    left.sort();
    EXPECT_EQ(left.join(u',').toStdString(), "being-written.wav,folder,named.wav");
    EXPECT_TRUE(present(target)) << "a link goes, not what it points at";
    EXPECT_EQ(logCount(QStringLiteral("Cleaned up 4 orphan audio file(s)")), 1);
}

}  // namespace
}  // namespace quillsong::test
