#include "history/interrupted_dictations.h"

#include "audio/wav_file.h"
#include "model/records/transcription.h"
#include "model/store/data_store.h"
#include "platform/log/log.h"

#include <QDir>
#include <QFileInfo>

namespace quillsong {
namespace {
const Log& interruptedDictationsLog() {
    static const Log log("InterruptedDictations");
    return log;
}
constexpr double kBytesPerSecond = 16000.0 * 2;  // the recordings' format
}  // namespace

QString interruptedDictationText() {
    // True whichever way it came: the run stopped before the transcript arrived, or the
    // history could not be written (a full disk) when it did, and the text was pasted.
    return QStringLiteral(
        "No transcript was saved for this recording: Quillsong stopped before it had one, or could not write its "
        "history when it did. Transcribe it again to get its text.");
}

InterruptedDictations recoverInterruptedDictations(DataStore& store, const QString& recordingsDir,
                                                   const QDateTime& startedAt,
                                                   const QSet<QString>& thisRunsRecordings) {
    InterruptedDictations result;
    if (store.path() == DataStore::inMemoryPath) return result;

    TranscriptionQuery pending;
    pending.status = TranscriptionStatus::pending;
    pending.before = startedAt;
    QList<Transcription> stale = store.transcriptions(pending);
    stale.removeIf([&](const Transcription& entry) {
        return entry.audioFileName && thisRunsRecordings.contains(*entry.audioFileName);
    });
    const bool pendingRead = !store.lastReadFailed();
    const std::optional<QSet<QString>> named = store.audioFileNames();
    if (!pendingRead || !named) {
        interruptedDictationsLog().error(
            QStringLiteral("Interrupted dictations not recovered: %1").arg(store.lastError()));
        result.storeFailed = true;
        return result;
    }

    QList<Transcription> unnamed;
    const QDir folder(recordingsDir);
    for (const QFileInfo& file : folder.entryInfoList({QStringLiteral("*.wav")}, QDir::Files, QDir::Name)) {
        if (named->contains(file.fileName())) continue;
        if (thisRunsRecordings.contains(file.fileName())) continue;
        const std::optional<audio::WavInfo> info = audio::readWavInfo(file.filePath());
        if (!info || info->dataSize == 0) continue;
        Transcription entry;
        entry.text = interruptedDictationText();
        entry.audioDuration = info->dataSize / kBytesPerSecond;
        // The recording began this long before its last write.
        entry.timestamp = file.lastModified().addMSecs(-qint64(entry.audioDuration * 1000));
        entry.audioFileName = file.fileName();
        entry.transcriptionStatus = TranscriptionStatus::failed;
        unnamed.append(entry);
    }
    if (stale.isEmpty() && unnamed.isEmpty()) return result;

    QString failure;
    auto written = [&](bool ok) {
        if (!ok) failure = store.lastError();
        return ok;
    };
    const bool saved = store.batch([&] {
        result.transcriptsKept = 0;  // a batch the store retries starts over
        for (Transcription entry : stale) {
            if (entry.text.isEmpty()) {
                entry.text = interruptedDictationText();
                entry.transcriptionStatus = TranscriptionStatus::failed;
            } else {
                // The transcript was kept when it arrived; a cut AI step left its note.
                entry.transcriptionStatus = TranscriptionStatus::completed;
                ++result.transcriptsKept;
            }
            if (!written(store.save(entry))) return false;
        }
        for (Transcription& entry : unnamed)
            if (!written(store.insert(entry))) return false;
        return true;
    });
    if (!saved) {
        interruptedDictationsLog().error(QStringLiteral("Interrupted dictations not recovered: %1").arg(failure));
        result = {};
        result.storeFailed = true;
        return result;
    }
    result.pendingEntries = int(stale.size());
    result.recordingsFiled = int(unnamed.size());
    interruptedDictationsLog().notice(
        QStringLiteral("Recovered %1 interrupted transcription(s) and %2 recording(s) without an entry")
            .arg(result.pendingEntries)
            .arg(result.recordingsFiled));
    return result;
}

}  // namespace quillsong
