#include "history/variation_migration_service.h"

#include "model/records/transcription.h"
#include "model/settings/settings_keys.h"
#include "model/store/data_store.h"
#include "platform/defaults/user_defaults.h"
#include "platform/async/cancellation.h"
#include "platform/log/log.h"

#include <QPointer>

#include <algorithm>

namespace quillsong {
namespace {

const Log& variationMigrationServiceLog() {
    static const Log log("VariationMigration");
    return log;
}

const QString kRegular = QStringLiteral("regular");
const QString kEnhanced = QStringLiteral("enhanced");

}  // namespace

VariationMigrationService::VariationMigrationService(UserDefaults& defaults, RetentionClock now, int sliceRows)
    : m_defaults(defaults), m_now(std::move(now)), m_sliceRows(std::max(1, sliceRows)) {}

QCoro::Task<void> VariationMigrationService::migrateIfNeeded(DataStore& store) {
    if (m_defaults.boolValue(settings::hasMigratedEnhancedTextToVariations_v1)) {
        variationMigrationServiceLog().info(QStringLiteral("Variation migration already completed, skipping"));
        co_return;
    }
    // A stand-in store in memory holds none of the history: migrating it would set the
    // flag for records that were never looked at.
    if (store.path() == DataStore::inMemoryPath) {
        variationMigrationServiceLog().info(
            QStringLiteral("Variation migration postponed: the history store is not open"));
        co_return;
    }
    variationMigrationServiceLog().info(QStringLiteral("Starting enhanced text → variation migration"));

    QPointer<DataStore> alive(&store);
    *m_running = true;
    struct Running {
        std::weak_ptr<bool> flag;
        ~Running() {
            if (const auto f = flag.lock()) *f = false;
        }
    } running{m_running};
    int migrated = 0;
    QString readFailure;
    auto unread = [&] {
        if (store.lastReadFailed()) readFailure = store.lastError();
        return store.lastReadFailed();
    };
    // Newest first, from a cursor that loses no record of equal timestamps; records
    // added while the run waits between slices are newer than the cursor.
    TranscriptionQuery page;
    page.limit = m_sliceRows;
    for (bool more = true; more;) {
        const bool saved = store.batch([&] {
            // A history that cannot be read is not an empty one: the flag waits for a read.
            const QList<Transcription> slice = store.transcriptions(page);
            if (unread()) return false;
            more = slice.size() == m_sliceRows;
            if (!slice.isEmpty()) {
                page.before = slice.constLast().timestamp;
                page.beforePersistentId = slice.constLast().persistentId;
            }
            for (const Transcription& transcription : slice) {
                if (!transcription.enhancedText || transcription.enhancedText->isEmpty()) continue;
                bool hasOne = false;
                const QList<TranscriptionVariation> variations = store.variations(transcription);
                if (unread()) return false;
                for (const TranscriptionVariation& v : variations)
                    if (v.presetId == kEnhanced || v.presetId == kRegular) hasOne = true;
                if (hasOne) continue;
                TranscriptionVariation variation;
                variation.presetId = kRegular;
                variation.presetDisplayName = transcription.promptName.value_or(QStringLiteral("Regular"));
                variation.text = *transcription.enhancedText;
                variation.createdAt = m_now();
                variation.aiModelName = transcription.aiEnhancementModelName;
                variation.aiProviderName = transcription.aiProviderName;
                variation.processingDuration = transcription.enhancementDuration;
                if (!store.addVariation(transcription, variation)) return false;
                ++migrated;
            }
            return true;
        });
        if (!saved) {
            variationMigrationServiceLog().error(QStringLiteral("Variation migration failed: %1")
                                                     .arg(readFailure.isEmpty() ? store.lastError() : readFailure));
            co_return;
        }
        if (!more) break;
        // What waits on the main thread (a dictation's hotkey, a paint) runs now.
        auto yielding = sleepFor(0);
        co_await std::move(yielding);
        if (running.flag.expired()) co_return;
        if (!alive) {
            variationMigrationServiceLog().info(QStringLiteral("Variation migration stopped: the store was closed"));
            co_return;
        }
    }
    m_defaults.set(settings::hasMigratedEnhancedTextToVariations_v1, true);
    variationMigrationServiceLog().info(
        QStringLiteral("Variation migration completed: %1 transcriptions migrated").arg(migrated));
}

}  // namespace quillsong
