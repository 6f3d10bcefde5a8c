#include "enhancement/preset_initialization_service.h"

#include "model/presets/built_in_presets.h"
#include "model/settings/settings_keys.h"
#include "model/store/data_store.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"

#include <QSet>

namespace quillsong {

namespace {

const Log& presetInitializationServiceLog() {
    static const Log log("PresetInitialization");
    return log;
}

// Equal under Unicode canonical equivalence.
bool sameText(const QString& a, const QString& b) {
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

// Assigns `value` when it differs; says whether it did.
bool refresh(QString& field, const QString& value) {
    if (sameText(field, value)) return false;
    field = value;
    return true;
}

template <class T>
bool refresh(T& field, const T& value) {
    if (field == value) return false;
    field = value;
    return true;
}

}  // namespace

PresetInitializationService::PresetInitializationService(UserDefaults& defaults) : m_defaults(defaults) {}

RewritePreset PresetInitializationService::makeRecord(const BuiltInPreset& entry) {
    RewritePreset record;
    record.id = entry.id;
    record.name = entry.name;
    record.icon = entry.icon;
    record.category = entry.category;
    record.systemPrompt = entry.systemPrompt;
    record.isPredefined = true;
    record.sortOrder = entry.sortOrder;
    record.createdAt = QDateTime::currentDateTime();
    record.useSystemTemplate = true;
    record.wrapInTranscriptTags = entry.wrapInTranscriptTags;
    record.presetDescription = entry.description;
    return record;
}

void PresetInitializationService::initializeBuiltInPresets(DataStore& store) {
    presetInitializationServiceLog().info(QStringLiteral("Checking preset initialization"));
    QList<RewritePreset> records = store.rewritePresets();
    if (store.lastReadFailed()) {
        // Unread is not empty: seeding now would add every built-in preset a second time.
        presetInitializationServiceLog().error(
            QStringLiteral("Preset initialization postponed: %1").arg(store.lastError()));
        return;
    }
    QList<bool> dirty(records.size(), false);

    // Of each identifier the first record survives.
    QSet<QUuid> seen;
    QList<RewritePreset> duplicates;
    QList<qsizetype> survivors;
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (seen.contains(records[i].id)) {
            duplicates.append(records[i]);
            presetInitializationServiceLog().info(QStringLiteral("Removed duplicate preset: %1 (%2)")
                                                      .arg(records[i].name, canonicalUuidText(records[i].id)));
        } else {
            seen.insert(records[i].id);
            survivors.append(i);
        }
    }

    // Once: built-in records whose prompt or prompt flags differ from the catalogue
    // were changed by the user and keep them from now on.
    const bool runsIsEditedMigration = !m_defaults.boolValue(settings::presetIsEditedMigration_v1);
    if (runsIsEditedMigration) {
        presetInitializationServiceLog().info(QStringLiteral("Running isEdited migration"));
        int marked = 0;
        for (qsizetype i : survivors) {
            RewritePreset& record = records[i];
            if (!record.isPredefined) continue;
            const BuiltInPreset* entry = builtInPreset(record.id);
            if (!entry) continue;
            if (!sameText(record.systemPrompt, entry->systemPrompt) || !record.useSystemTemplate ||
                record.wrapInTranscriptTags != entry->wrapInTranscriptTags) {
                record.isEdited = true;
                dirty[i] = true;
                ++marked;
                presetInitializationServiceLog().info(
                    QStringLiteral("Marked preset as edited: %1 (%2)").arg(record.name, canonicalUuidText(record.id)));
            }
        }
        presetInitializationServiceLog().info(
            QStringLiteral("isEdited migration complete: %1 presets marked as edited").arg(marked));
    }

    QList<RewritePreset> inserted;
    for (const BuiltInPreset& entry : builtInPresets()) {
        qsizetype found = -1;
        for (qsizetype i : survivors)
            if (records[i].id == entry.id) {
                found = i;
                break;
            }
        if (found < 0) {
            inserted.append(makeRecord(entry));
            continue;
        }
        RewritePreset& record = records[found];
        bool changed = refresh(record.name, entry.name);
        changed |= refresh(record.icon, entry.icon);
        changed |= refresh(record.category, entry.category);
        changed |= refresh(record.sortOrder, entry.sortOrder);
        changed |= refresh(record.presetDescription, entry.description);
        changed |= refresh(record.isPredefined, true);
        if (!record.isEdited) {
            changed |= refresh(record.systemPrompt, entry.systemPrompt);
            changed |= refresh(record.useSystemTemplate, true);
            changed |= refresh(record.wrapInTranscriptTags, entry.wrapInTranscriptTags);
        }
        if (changed) dirty[found] = true;
    }

    const bool written = store.batch([&] {
        for (const RewritePreset& duplicate : duplicates)
            if (!store.remove(duplicate)) return false;
        for (qsizetype i : survivors)
            if (dirty[i] && !store.save(records[i])) return false;
        for (RewritePreset& record : inserted)
            if (!store.insert(record)) return false;
        return true;
    });
    if (!written) {
        presetInitializationServiceLog().error(
            QStringLiteral("Preset initialization failed: %1").arg(store.lastError()));
        return;
    }
    // The migration counts as done only once its marks are stored.
    if (runsIsEditedMigration) m_defaults.set(settings::presetIsEditedMigration_v1, true);
    if (inserted.isEmpty())
        presetInitializationServiceLog().info(
            QStringLiteral("Preset initialization: all built-in presets already exist"));
    else
        presetInitializationServiceLog().info(
            QStringLiteral("Preset initialization: inserted %1 built-in presets").arg(inserted.size()));
    m_defaults.set(settings::presetInitialization_v1, true);
}

}  // namespace quillsong
