#include "history/retention_transcription_cleanup.h"

#include "model/records/transcription.h"
#include "model/settings/settings_keys.h"
#include "model/store/data_store.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"
#include "platform/async/cancellation.h"
#include "platform/paths/app_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTimer>

namespace quillsong {
namespace {

const Log& retentionTranscriptionCleanupLog() {
    static const Log log("TranscriptionAutoCleanupService");
    return log;
}

constexpr qint64 kDefaultRetentionMinutes = 1440;
// Nothing stored is older than this; larger settings keep everything.
constexpr qint64 kLongestRetentionMinutes = 1000LL * 366 * 24 * 60;

// The retention in minutes, 0 for "at once".
qint64 retentionMinutes(const UserDefaults& defaults) {
    return retentionSetting(defaults, settings::transcriptionRetentionMinutes, kDefaultRetentionMinutes);
}

}  // namespace

TranscriptionAutoCleanupService::TranscriptionAutoCleanupService(UserDefaults& defaults, RetentionClock now,
                                                                 QObject* parent)
    : QObject(parent), m_defaults(defaults), m_now(std::move(now)) {}

bool TranscriptionAutoCleanupService::isEnabled() const {
    return m_defaults.boolValue(settings::isTranscriptionCleanupEnabled);
}

void TranscriptionAutoCleanupService::startMonitoring(DataStore& store) {
    m_store = &store;
    disconnect(m_observer);
    m_observer = NotificationCenter::defaultCenter().addObserver(
        Notifications::transcriptionCompleted, this,
        [this](const Notification& n) { handleTranscriptionCompleted(n); });
    if (!isEnabled()) return;
    QTimer::singleShot(0, this, [this, target = QPointer<DataStore>(&store)] {
        if (!target) return;
        cleanupOldTranscriptions(*target);
        if (target) cleanupOrphanedAudioFiles(*target);
    });
}

void TranscriptionAutoCleanupService::stopMonitoring() {
    disconnect(m_observer);
    m_observer = {};
}

void TranscriptionAutoCleanupService::handleTranscriptionCompleted(const Notification& notification) {
    if (!isEnabled()) return;
    if (retentionMinutes(m_defaults) < 1) {
        deleteAtOnce(notification);
        return;
    }
    if (!m_store) return;
    QTimer::singleShot(0, this, [this, target = m_store] {
        if (target) cleanupOldTranscriptions(*target);
    });
}

void TranscriptionAutoCleanupService::deleteAtOnce(const Notification& notification) {
    if (notification.object.metaType() != QMetaType::fromType<Transcription>() || !m_store) {
        retentionTranscriptionCleanupLog().error(QStringLiteral("Invalid transcription or missing model context"));
        return;
    }
    Transcription transcription = notification.object.value<Transcription>();
    // The stored record decides which recording belongs to it.
    if (transcription.persistentId) {
        if (const std::optional<Transcription> stored = m_store->transcription(*transcription.persistentId);
            stored && stored->id == transcription.id)
            transcription = *stored;
    }
    // The record goes first: a recording is only removed once nothing names it.
    if (!m_store->remove(transcription)) {
        retentionTranscriptionCleanupLog().error(
            QStringLiteral("Failed to save after transcription deletion: %1").arg(m_store->lastError()));
        return;
    }
    NotificationCenter::defaultCenter().post(Notifications::transcriptionDeleted);
    if (transcription.audioFileName) removeRecordings({*transcription.audioFileName}, true);
}

void TranscriptionAutoCleanupService::removeRecordings(QStringList names, bool reportFailures) {
    [](QPointer<TranscriptionAutoCleanupService> self, QStringList names, bool report) -> QCoro::Task<void> {
        QFuture<int> removing = runInPool([names, report] {
            int removed = 0;
            for (const QString& name : names) {
                const RecordingFiles::RemovalResult removal = RecordingFiles::remove(name);
                if (removal.removed()) ++removed;
                else if (report || removal.outcome == RecordingFiles::Removal::failed)
                    retentionTranscriptionCleanupLog().error(
                        QStringLiteral("Failed to delete audio file: %1").arg(removal.error));
            }
            return removed;
        });
        const int removed = co_await removing;
        if (self) Q_EMIT self->recordingsRemoved(removed);
    }(QPointer<TranscriptionAutoCleanupService>(this), std::move(names), reportFailures);
}

void TranscriptionAutoCleanupService::cleanupOldTranscriptions(DataStore& store) {
    if (!isEnabled()) return;
    const qint64 minutes = retentionMinutes(m_defaults);
    if (minutes > kLongestRetentionMinutes) return;
    TranscriptionQuery old;
    old.before = m_now().addSecs(-minutes * 60);
    old.newestFirst = false;
    const QList<Transcription> found = store.transcriptions(old);
    if (found.isEmpty()) return;

    // Commit first, then remove the recordings (off this thread): a failed save keeps
    // every entry with its recording.
    const bool saved = store.batch([&] {
        for (const Transcription& transcription : found)
            if (!store.remove(transcription)) return false;
        return true;
    });
    if (!saved) {
        retentionTranscriptionCleanupLog().error(
            QStringLiteral("Failed during transcription cleanup: %1").arg(store.lastError()));
        return;
    }
    retentionTranscriptionCleanupLog().notice(QStringLiteral("Cleaned up %1 old transcription(s)").arg(found.size()));
    NotificationCenter::defaultCenter().post(Notifications::transcriptionDeleted);
    QStringList names;
    for (const Transcription& transcription : found)
        if (transcription.audioFileName) names.append(*transcription.audioFileName);
    removeRecordings(names, false);
}

void TranscriptionAutoCleanupService::cleanupOrphanedAudioFiles(DataStore& store) {
    if (!isEnabled()) return;
    if (store.path() == DataStore::inMemoryPath) return;
    const std::optional<QSet<QString>> named = store.audioFileNames();
    if (!named) {
        retentionTranscriptionCleanupLog().error(
            QStringLiteral("Failed during orphan audio cleanup: %1")
                .arg(QStringLiteral("The stored transcriptions could not be read.")));
        return;
    }
    // The folder is listed and cleared off this thread.
    [](QPointer<TranscriptionAutoCleanupService> self, QSet<QString> named,
       QDateTime settledBefore) -> QCoro::Task<void> {
        QFuture<int> removing = runInPool([named, settledBefore] {
            const QDir folder(AppPaths::recordingsDir());
            if (!folder.exists()) return 0;
            const QFileInfoList entries = folder.entryInfoList(
                QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
            int removed = 0;
            for (const QFileInfo& entry : entries) {
                if (named.contains(entry.fileName())) continue;
                if (entry.isDir() && !entry.isSymLink()) continue;
                const QDateTime changed = entry.lastModified();
                if (changed.isValid() && changed > settledBefore) continue;
                if (QFile::remove(entry.filePath())) ++removed;
            }
            if (removed > 0)
                retentionTranscriptionCleanupLog().notice(
                    QStringLiteral("Cleaned up %1 orphan audio file(s)").arg(removed));
            return removed;
        });
        const int removed = co_await removing;
        if (self) Q_EMIT self->recordingsRemoved(removed);
    }(QPointer<TranscriptionAutoCleanupService>(this), *named, m_now().addSecs(-orphanGraceSeconds));
}

}  // namespace quillsong
