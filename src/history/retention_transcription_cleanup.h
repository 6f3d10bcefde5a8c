#pragma once
#include "history/retention_recordings.h"

#include <QObject>
#include <QPointer>
#include <QString>

namespace quillsong {

class DataStore;
struct Notification;
class UserDefaults;

// Keeps the history within the user's retention rule: while IsTranscriptionCleanupEnabled
// is on, transcriptions older than TranscriptionRetentionMinutes go with their
// recordings, and a retention below one minute removes each transcription as soon as
// its processing has ended. It also clears recordings that no transcription names.
// Settings are read at the moment of use. Main thread; the store is used there too.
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
    // Deletes every transcription stamped before now minus the retention, with its
    // recording, then posts transcriptionDeleted. Does nothing while the rule is off.
    void cleanupOldTranscriptions(DataStore& store);
    // Removes the entries of the recordings folder that no transcription names (files
    // only; folders stay). Does nothing while the rule is off, or when the store is an
    // in-memory stand-in or could not be read: its names are then not the history's.
    void cleanupOrphanedAudioFiles(DataStore& store);

private:
    bool isEnabled() const;
    void deleteAtOnce(const Notification& notification);

    UserDefaults& m_defaults;
    RetentionClock m_now;
    QPointer<DataStore> m_store;
    QMetaObject::Connection m_observer;
};

}  // namespace quillsong
