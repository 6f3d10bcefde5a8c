#pragma once
#include "history/retention_recordings.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

namespace quillsong {

class DataStore;
struct Notification;
class UserDefaults;

// Keeps the history within the user's retention rule: while IsTranscriptionCleanupEnabled
// is on, transcriptions older than TranscriptionRetentionMinutes go with their
// recordings, and a retention below one minute removes each transcription as soon as
// its processing has ended. It also clears recordings that no transcription names.
// Settings are read at the moment of use. Main thread; the store is used there too,
// the files are removed on the thread pool.
class TranscriptionAutoCleanupService : public QObject {
    Q_OBJECT
public:
    // An unnamed recording changed more recently than this is left alone: it may still
    // be written, or wait for the record of a transcription that is running.
    static constexpr qint64 orphanGraceSeconds = 24 * 60 * 60;

    explicit TranscriptionAutoCleanupService(UserDefaults& defaults, RetentionClock now = systemRetentionClock(),
                                             QObject* parent = nullptr);

    // Keeps the store, observes transcriptionCompleted and, while the rule is on, runs
    // the old-transcription and then the orphan clean-up once the event loop turns.
    void startMonitoring(DataStore& store);
    // Stops observing; the store stays known.
    void stopMonitoring();
    bool isMonitoring() const { return bool(m_observer); }

    void handleTranscriptionCompleted(const Notification& notification);
    // Deletes every transcription stamped before now minus the retention and posts
    // transcriptionDeleted; once that is committed their recordings go, off the main
    // thread (recordingsRemoved). Does nothing while the rule is off.
    void cleanupOldTranscriptions(DataStore& store);
    // Removes the entries of the recordings folder that no transcription names (files
    // only; folders stay), off the main thread (recordingsRemoved). Does nothing while
    // the rule is off, or when the store is an in-memory stand-in or could not be read:
    // its names are then not the history's.
    void cleanupOrphanedAudioFiles(DataStore& store);

Q_SIGNALS:
    // A batch of recordings has been removed (`count` of them), after its records.
    void recordingsRemoved(int count);

private:
    bool isEnabled() const;
    void deleteAtOnce(const Notification& notification);
    void removeRecordings(QStringList names, bool reportFailures);

    UserDefaults& m_defaults;
    RetentionClock m_now;
    QPointer<DataStore> m_store;
    QMetaObject::Connection m_observer;
};

}  // namespace quillsong
