#include "history/recording_cleanup_manager.h"

#include "model/settings/settings_keys.h"
#include "model/store/data_store.h"
#include "platform/defaults/user_defaults.h"

namespace quillsong {
namespace {

// Transcriptions stamped before `cutoff` that name a recording.
QList<Transcription> transcriptionsWithRecordingsBefore(const QDateTime& cutoff, const DataStore& store) {
    TranscriptionQuery old;
    old.before = cutoff;
    old.newestFirst = false;
    QList<Transcription> found = store.transcriptions(old);
    found.removeIf([](const Transcription& t) { return !t.audioFileName; });
    return found;
}

// Clears the recording's name on the record as it is stored now, so that nothing
// else changed on it since it was read is written back. None when the record is gone
// or names another file by now.
std::optional<Transcription> currentRecordNaming(const Transcription& listed, const DataStore& store) {
    if (!listed.persistentId || !listed.audioFileName) return std::nullopt;
    std::optional<Transcription> current = store.transcription(*listed.persistentId);
    if (!current || current->id != listed.id || current->audioFileName != listed.audioFileName) return std::nullopt;
    return current;
}

bool saveCleared(const QList<Transcription>& cleared, DataStore& store) {
    if (cleared.isEmpty()) return true;
    return store.batch([&] {
        for (const Transcription& t : cleared)
            if (!store.save(t)) return false;
        return true;
    });
}

}  // namespace

AudioCleanupManager::AudioCleanupManager(UserDefaults& defaults, RetentionClock now, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_now(std::move(now)) {
    m_cleanupTimer.setInterval(cleanupCheckIntervalSeconds * 1000);
    m_cleanupTimer.setTimerType(Qt::VeryCoarseTimer);
    connect(&m_cleanupTimer, &QTimer::timeout, this, [this] {
        if (m_store) runCleanup(*m_store);
    });
}

void AudioCleanupManager::startCleanupTimer(DataStore& store) {
    m_cleanupTimer.stop();
    m_store = &store;
    QTimer::singleShot(0, this, [this, target = QPointer<DataStore>(&store)] {
        if (target) runCleanup(*target);
    });
    m_cleanupTimer.start();
}

void AudioCleanupManager::stopCleanupTimer() { m_cleanupTimer.stop(); }

std::optional<QDateTime> AudioCleanupManager::cutoff() const {
    // A negative count acts as 0: no cutoff lies after the present moment.
    const qint64 days = retentionSetting(m_defaults, settings::audioRetentionPeriod, defaultRetentionDays);
    const QDateTime result = m_now().addDays(-days);
    if (!result.isValid()) return std::nullopt;
    return result;
}

void AudioCleanupManager::runCleanup(DataStore& store) {
    const std::optional<QDateTime> limit = cutoff();
    if (!m_defaults.boolValue(settings::isAudioCleanupEnabled) || !limit) return;
    removeOldRecordings(*limit, store);
}

bool AudioCleanupManager::removeOldRecordings(const QDateTime& limit, DataStore& store) {
    QList<Transcription> cleared;
    for (Transcription t : transcriptionsWithRecordingsBefore(limit, store)) {
        if (!RecordingFiles::exists(*t.audioFileName)) continue;
        if (!RecordingFiles::remove(*t.audioFileName).removed()) continue;
        t.audioFileName.reset();
        cleared.append(t);
    }
    return saveCleared(cleared, store);
}

AudioCleanupManager::Analysis AudioCleanupManager::analyzeOldAudioFiles(DataStore& store) const {
    const std::optional<QDateTime> limit = cutoff();
    if (!limit) return {};
    return collectOldRecordings(*limit, store);
}

AudioCleanupManager::Analysis AudioCleanupManager::collectOldRecordings(const QDateTime& limit,
                                                                        DataStore& store) const {
    Analysis analysis;
    for (const Transcription& t : transcriptionsWithRecordingsBefore(limit, store)) {
        if (!RecordingFiles::exists(*t.audioFileName)) continue;
        const qint64 bytes = RecordingFiles::size(*t.audioFileName);
        if (bytes < 0) continue;
        ++analysis.fileCount;
        analysis.totalSize += bytes;
        analysis.transcriptions.append(t);
    }
    return analysis;
}

AudioCleanupManager::Deletion AudioCleanupManager::deleteOldAudioFiles(const QList<Transcription>& transcriptions,
                                                                       DataStore& store) {
    Deletion deletion;
    QList<Transcription> cleared;
    for (const Transcription& listed : transcriptions) {
        std::optional<Transcription> current = currentRecordNaming(listed, store);
        if (!current || !RecordingFiles::exists(*current->audioFileName)) continue;
        if (!RecordingFiles::remove(*current->audioFileName).removed()) {
            ++deletion.errorCount;
            continue;
        }
        current->audioFileName.reset();
        cleared.append(*current);
        ++deletion.deletedCount;
    }
    saveCleared(cleared, store);
    return deletion;
}

}  // namespace quillsong
