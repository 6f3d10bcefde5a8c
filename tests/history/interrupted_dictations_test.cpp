// Dictations an earlier run left unfinished come back as failed entries with their
// recordings.
#include "audio/wav_file.h"
#include "dictation/dictation_pipeline.h"
#include "history/interrupted_dictations.h"
#include "maintenance_fixture.h"

namespace quillsong::test {
namespace {

class InterruptedDictationsTest : public MaintenanceTest {
protected:
    // A recording of `seconds` of samples in the recordings folder, last changed before the run began.
    void writeWav(const QString& name, double seconds) {
        QDir().mkpath(recordingsDir());
        audio::WavWriter wav;
        ASSERT_TRUE(wav.open(recordingAt(name)));
        const QByteArray samples(int(seconds * 32000), '\1');
        ASSERT_TRUE(wav.append(samples.constData(), samples.size()));
        ASSERT_TRUE(wav.close());
        QFile file(recordingAt(name));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.setFileTime(startedAt.addSecs(-600), QFileDevice::FileModificationTime);
    }
    std::optional<Transcription> byFile(const QString& name) const {
        for (const Transcription& t : store->transcriptions())
            if (t.audioFileName == name) return t;
        return std::nullopt;
    }
    // A recording a kill cut before its header was brought up to date: the header
    // counts no samples, the file holds `seconds` of them.
    void writeCutRecording(const QString& name, double seconds) {
        QDir().mkpath(recordingsDir());
        {
            audio::WavWriter wav;
            ASSERT_TRUE(wav.open(recordingAt(name)));
        }
        QFile file(recordingAt(name));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(QByteArray(int(seconds * 32000), '\1'));
    }
    QDateTime startedAt = now;
};

TEST_F(InterruptedDictationsTest, HalfEntriesAndUnfiledRecordingsBecomeFailedEntries) {
    // Killed during transcription or the final save: a pending row with empty text.
    Transcription killed = addTranscription(300);
    killed.text.clear();
    killed.audioFileName = QStringLiteral("killed.wav");
    killed.transcriptionStatus = TranscriptionStatus::pending;
    ASSERT_TRUE(store->save(killed));
    writeWav(QStringLiteral("killed.wav"), 2.0);
    // Killed while recording: a repaired recording and no row.
    writeWav(QStringLiteral("unfiled.wav"), 1.5);
    // Killed at once: no samples, nothing the user said.
    writeWav(QStringLiteral("empty.wav"), 0);
    // Killed during the AI step: the transcript was kept in the pending row.
    Transcription enhancing = addTranscription(200);
    enhancing.text = QStringLiteral("kept words");
    enhancing.audioFileName = QStringLiteral("enhancing.wav");
    enhancing.transcriptionStatus = TranscriptionStatus::pending;
    enhancing.enhancementError = interruptedEnhancementNote();  // as the dictation leaves it before the AI step
    ASSERT_TRUE(store->save(enhancing));
    // Killed right after its transcript arrived, without an AI step.
    Transcription transcribed = addTranscription(150);
    transcribed.text = QStringLiteral("words that arrived");
    transcribed.transcriptionStatus = TranscriptionStatus::pending;
    ASSERT_TRUE(store->save(transcribed));
    writeWav(QStringLiteral("enhancing.wav"), 1.0);
    // Cut short and repaired at this start, which must not make it look like this run's.
    writeCutRecording(QStringLiteral("repaired.wav"), 0.5);
    EXPECT_EQ(audio::repairInterruptedRecordings(recordingsDir()), 1);
    // This run's own recording in progress, whatever its times, and its pending row.
    writeWav(QStringLiteral("recording-now.wav"), 1.0);
    Transcription ownPending = addTranscription(50);
    ownPending.text.clear();
    ownPending.audioFileName = QStringLiteral("own-pending.wav");
    ownPending.transcriptionStatus = TranscriptionStatus::pending;
    ASSERT_TRUE(store->save(ownPending));
    const QSet<QString> thisRun{QStringLiteral("recording-now.wav"), QStringLiteral("own-pending.wav")};
    // What is finished, or this run's own, stays as it is.
    const Transcription done = addTranscription(100, QStringLiteral("done.wav"));
    Transcription running = addTranscription(-5);
    running.text.clear();
    running.transcriptionStatus = TranscriptionStatus::pending;
    ASSERT_TRUE(store->save(running));

    const InterruptedDictations recovered = recoverInterruptedDictations(*store, recordingsDir(), startedAt, thisRun);
    EXPECT_EQ(recovered.pendingEntries, 3);
    EXPECT_EQ(recovered.transcriptsKept, 2);
    EXPECT_EQ(recovered.recordingsFiled, 2);
    EXPECT_FALSE(recovered.storeFailed);

    const Transcription afterKill = *stored(killed);
    EXPECT_EQ(afterKill.transcriptionStatus, TranscriptionStatus::failed);
    EXPECT_EQ(afterKill.text, interruptedDictationText());
    ASSERT_TRUE(afterKill.audioFileURL()) << "the recording stays reachable";
    const std::optional<Transcription> filed = byFile(QStringLiteral("unfiled.wav"));
    ASSERT_TRUE(filed);
    EXPECT_EQ(filed->transcriptionStatus, TranscriptionStatus::failed);
    EXPECT_EQ(filed->text, interruptedDictationText());
    EXPECT_DOUBLE_EQ(filed->audioDuration, 1.5);
    EXPECT_LT(filed->timestamp, startedAt);
    EXPECT_FALSE(byFile(QStringLiteral("empty.wav")));
    const Transcription afterAIStep = *stored(enhancing);
    EXPECT_EQ(afterAIStep.transcriptionStatus, TranscriptionStatus::completed);
    EXPECT_EQ(afterAIStep.text, QStringLiteral("kept words"));
    EXPECT_EQ(afterAIStep.enhancementError, interruptedEnhancementNote());
    const Transcription afterArrival = *stored(transcribed);
    EXPECT_EQ(afterArrival.transcriptionStatus, TranscriptionStatus::completed);
    EXPECT_EQ(afterArrival.text, QStringLiteral("words that arrived"));
    EXPECT_FALSE(afterArrival.enhancementError) << "no AI step was cut short";
    const std::optional<Transcription> repaired = byFile(QStringLiteral("repaired.wav"));
    ASSERT_TRUE(repaired) << "filed at the first start after the kill";
    EXPECT_DOUBLE_EQ(repaired->audioDuration, 0.5);
    EXPECT_FALSE(byFile(QStringLiteral("recording-now.wav")));
    EXPECT_EQ(stored(ownPending)->transcriptionStatus, TranscriptionStatus::pending);
    EXPECT_EQ(stored(done)->transcriptionStatus, TranscriptionStatus::completed);
    EXPECT_EQ(stored(running)->transcriptionStatus, TranscriptionStatus::pending);

    // History lists only entries with text: both are there now.
    TranscriptionQuery listed;
    listed.withTextOnly = true;
    QStringList files;
    for (const Transcription& t : store->transcriptions(listed)) files << t.audioFileName.value_or(QString());
    EXPECT_TRUE(files.contains(QStringLiteral("killed.wav")));
    EXPECT_TRUE(files.contains(QStringLiteral("unfiled.wav")));

    // A second start finds nothing more.
    const qint64 count = store->transcriptionCount();
    const InterruptedDictations again = recoverInterruptedDictations(*store, recordingsDir(), startedAt, thisRun);
    EXPECT_EQ(again.pendingEntries + again.recordingsFiled, 0);
    EXPECT_EQ(store->transcriptionCount(), count);
}

TEST_F(InterruptedDictationsTest, StandInOrUnwritableStoreLeavesEverything) {
    writeWav(QStringLiteral("unfiled.wav"), 1.0);
    std::unique_ptr<DataStore> standIn = DataStore::open(DataStore::inMemoryPath);
    ASSERT_TRUE(standIn);
    EXPECT_EQ(recoverInterruptedDictations(*standIn, recordingsDir(), startedAt).recordingsFiled, 0);
    EXPECT_EQ(standIn->transcriptionCount(), 0);

    execOnStoreFile("CREATE TRIGGER refuse BEFORE INSERT ON Transcription BEGIN SELECT RAISE(ABORT, 'full'); END;");
    const InterruptedDictations failed = recoverInterruptedDictations(*store, recordingsDir(), startedAt);
    EXPECT_TRUE(failed.storeFailed);
    EXPECT_EQ(store->transcriptionCount(), 0);
    EXPECT_TRUE(present(recordingAt(QStringLiteral("unfiled.wav"))));
    execOnStoreFile("DROP TRIGGER refuse;");
    EXPECT_EQ(recoverInterruptedDictations(*store, recordingsDir(), startedAt).recordingsFiled, 1);
}

}  // namespace
}  // namespace quillsong::test
