#pragma once
#include "history/retention_recordings.h"
#include "model/records/transcription.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <optional>

namespace quillsong {

class DataStore;
class UserDefaults;

// Frees disk space by removing the recordings of transcriptions older than
// AudioRetentionPeriod calendar days; the transcriptions themselves stay, with their
// audioFileName cleared. A daily timer does it while IsAudioCleanupEnabled is on; the
// clean-up settings analyse and delete by hand. Writes no log, posts nothing. Main
// thread; the store is used there too.
class AudioCleanupManager : public QObject {
    Q_OBJECT
public:
    static constexpr int defaultRetentionDays = 7;
    static constexpr int cleanupCheckIntervalSeconds = 86400;

    struct Analysis {
        int fileCount = 0;
        qint64 totalSize = 0;
        QList<Transcription> transcriptions;  // exactly the counted ones
    };
    struct Deletion {
        int deletedCount = 0;
        int errorCount = 0;
    };

    explicit AudioCleanupManager(UserDefaults& defaults, RetentionClock now = systemRetentionClock(),
                                 QObject* parent = nullptr);

    // Replaces a running timer: one clean-up once the event loop turns, then one a day.
    void startCleanupTimer(DataStore& store);
    void stopCleanupTimer();
    bool isTimerRunning() const { return m_cleanupTimer.isActive(); }

    // The timed run: removes the old recordings while IsAudioCleanupEnabled is on.
    void runCleanup(DataStore& store);
    // The recordings of transcriptions stamped before the cutoff that exist and whose
    // size can be read. Works whether the timed clean-up is on or off.
    Analysis analyzeOldAudioFiles(DataStore& store) const;
    // Removes exactly the listed transcriptions' recordings and clears their names.
    Deletion deleteOldAudioFiles(const QList<Transcription>& transcriptions, DataStore& store);

    // Now minus the retention in calendar days; none when no such date exists.
    std::optional<QDateTime> cutoff() const;
    // Removes the recordings of transcriptions stamped before `cutoff`; false when the
    // store refused to save the cleared names.
    bool removeOldRecordings(const QDateTime& cutoff, DataStore& store);
    Analysis collectOldRecordings(const QDateTime& cutoff, DataStore& store) const;

private:
    UserDefaults& m_defaults;
    RetentionClock m_now;
    QTimer m_cleanupTimer;
    QPointer<DataStore> m_store;
};

}  // namespace quillsong
