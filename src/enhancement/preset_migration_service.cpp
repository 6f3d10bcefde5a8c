#include "enhancement/preset_migration_service.h"

#include "model/presets/built_in_preset_ids.h"
#include "model/settings/settings_keys.h"
#include "model/store/data_store.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"
#include "power_mode/power_mode_manager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace quillsong {

namespace {

const Log& presetMigrationServiceLog() {
    static const Log log("PresetMigration");
    return log;
}

const QString kCustomPrefix = QStringLiteral("custom_");

struct LegacyCustomPrompt {
    QUuid id;
    QString title;
    QString promptText;
    QString icon;
    bool isPredefined = false;
};

std::optional<QUuid> parseUuid(const QString& text) {
    const QUuid id = QUuid::fromString(text);
    if (id.isNull()) return std::nullopt;
    return id;
}

// The whole list, or nothing when any element lacks a required member or has one of
// the wrong type.
std::optional<QList<LegacyCustomPrompt>> decodeLegacyPrompts(const QByteArray& data) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) return std::nullopt;
    QList<LegacyCustomPrompt> prompts;
    // One prompt that cannot be read is skipped (and logged); the others are kept.
    const auto decode = [](const QJsonValue& value) -> std::optional<LegacyCustomPrompt> {
        if (!value.isObject()) return std::nullopt;
        const QJsonObject o = value.toObject();
        const auto isText = [&](const char* key) { return o.value(QLatin1String(key)).isString(); };
        const auto isBool = [&](const char* key) { return o.value(QLatin1String(key)).isBool(); };
        if (!isText("id") || !isText("title") || !isText("promptText") || !isBool("isActive") || !isText("icon") ||
            !isBool("isPredefined") || !o.value(QLatin1String("triggerWords")).isArray())
            return std::nullopt;
        for (const QJsonValue& word : o.value(QLatin1String("triggerWords")).toArray())
            if (!word.isString()) return std::nullopt;
        if (o.contains(QLatin1String("description")) && !isText("description") &&
            !o.value(QLatin1String("description")).isNull())
            return std::nullopt;
        if (o.contains(QLatin1String("useSystemInstructions")) && !isBool("useSystemInstructions") &&
            !o.value(QLatin1String("useSystemInstructions")).isNull())
            return std::nullopt;
        const std::optional<QUuid> id = parseUuid(o.value(QLatin1String("id")).toString());
        if (!id) return std::nullopt;
        return LegacyCustomPrompt{
            *id, o.value(QLatin1String("title")).toString(), o.value(QLatin1String("promptText")).toString(),
            o.value(QLatin1String("icon")).toString(), o.value(QLatin1String("isPredefined")).toBool()};
    };
    const QJsonArray values = document.array();
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (const std::optional<LegacyCustomPrompt> prompt = decode(values.at(i))) prompts.append(*prompt);
        else
            presetMigrationServiceLog().error(
                QStringLiteral("Skipping unreadable custom prompt at position %1").arg(i));
    }
    return prompts;
}

}  // namespace

PresetMigrationService::PresetMigrationService(UserDefaults& defaults) : m_defaults(defaults) {}

QMap<QString, QString> PresetMigrationService::loadIdMapping() const {
    QMap<QString, QString> mapping;
    const std::optional<QVariantMap> stored = m_defaults.dictionaryValue(settings::presetMigrationIdMapping_v1);
    if (!stored) return mapping;
    for (auto it = stored->begin(); it != stored->end(); ++it) {
        if (it.value().metaType().id() != QMetaType::QString) return {};
        mapping.insert(it.key(), it.value().toString());
    }
    return mapping;
}

void PresetMigrationService::recordIdMapping(const QString& oldId, const QString& newId) {
    QMap<QString, QString> mapping = loadIdMapping();
    mapping.insert(oldId, newId);
    QVariantMap stored;
    for (auto it = mapping.begin(); it != mapping.end(); ++it) stored.insert(it.key(), it.value());
    m_defaults.set(settings::presetMigrationIdMapping_v1, stored);
}

void PresetMigrationService::migrateCustomPrompts(DataStore& store) {
    if (m_defaults.boolValue(settings::hasMigratedCustomPromptsToPresets_v1)) return;
    presetMigrationServiceLog().info(QStringLiteral("Starting CustomPrompt → RewritePreset migration"));
    const std::optional<QByteArray> data = m_defaults.dataValue(settings::customPrompts);
    const std::optional<QList<LegacyCustomPrompt>> prompts = data ? decodeLegacyPrompts(*data) : std::nullopt;
    if (!prompts) {
        presetMigrationServiceLog().info(QStringLiteral("No CustomPrompt data to migrate"));
        m_defaults.set(settings::hasMigratedCustomPromptsToPresets_v1, true);
        return;
    }
    QList<RewritePreset> created;
    for (const LegacyCustomPrompt& prompt : *prompts) {
        if (prompt.isPredefined) continue;
        RewritePreset preset;
        preset.name = prompt.title;
        preset.icon = prompt.icon;
        preset.category = QStringLiteral("Other");
        preset.systemPrompt = prompt.promptText;
        preset.sortOrder = 100 + created.size();
        created.append(preset);
        recordIdMapping(canonicalUuidText(prompt.id), canonicalUuidText(preset.id));
    }
    const bool saved = store.batch([&] {
        for (RewritePreset& preset : created)
            if (!store.insert(preset)) return false;
        return true;
    });
    if (!saved) {
        presetMigrationServiceLog().error(QStringLiteral("CustomPrompt migration failed: %1").arg(store.lastError()));
        return;
    }
    m_defaults.set(settings::hasMigratedCustomPromptsToPresets_v1, true);
    presetMigrationServiceLog().info(
        QStringLiteral("CustomPrompt migration completed: %1 custom prompts migrated").arg(created.size()));
}

void PresetMigrationService::migrateCustomRewritePresets(DataStore& store) {
    if (m_defaults.boolValue(settings::hasMigratedCustomRewritePresetsToUnified_v1)) return;
    presetMigrationServiceLog().info(QStringLiteral("Starting CustomRewritePreset → RewritePreset migration"));
    const QList<CustomRewritePreset> old = store.customRewritePresets();
    if (old.isEmpty()) {
        presetMigrationServiceLog().info(QStringLiteral("No CustomRewritePreset data to migrate"));
        m_defaults.set(settings::hasMigratedCustomRewritePresetsToUnified_v1, true);
        return;
    }
    const QList<RewritePreset> existing = store.rewritePresets();
    QList<RewritePreset> created;
    for (const CustomRewritePreset& record : old) {
        const QString oldReference = kCustomPrefix + canonicalUuidText(record.id);
        bool present = false;
        for (const RewritePreset& p : existing + created)
            if (p.variationPresetId() == oldReference) present = true;
        if (present) continue;
        RewritePreset preset;
        preset.name = record.name;
        preset.icon = record.icon;
        preset.category = record.category;
        preset.systemPrompt = record.systemPrompt;
        preset.sortOrder = record.sortOrder + 200;
        created.append(preset);
        recordIdMapping(oldReference, preset.variationPresetId());
    }
    const bool saved = store.batch([&] {
        for (RewritePreset& preset : created)
            if (!store.insert(preset)) return false;
        for (const CustomRewritePreset& record : old)
            if (!store.remove(record)) return false;
        return true;
    });
    if (!saved) {
        presetMigrationServiceLog().error(
            QStringLiteral("CustomRewritePreset migration failed: %1").arg(store.lastError()));
        return;
    }
    m_defaults.set(settings::hasMigratedCustomRewritePresetsToUnified_v1, true);
    presetMigrationServiceLog().info(
        QStringLiteral("CustomRewritePreset migration completed: %1 presets migrated").arg(old.size()));
}

void PresetMigrationService::migratePowerModePrompts(PowerModeManager& powerModes) {
    if (m_defaults.boolValue(settings::hasMigratedPowerModeToPresets_v1)) return;
    presetMigrationServiceLog().info(QStringLiteral("Starting PowerMode prompt → preset migration"));
    bool changed = false;
    for (PowerModeConfig& mode : powerModes.configurationsForEditing()) {
        if (!mode.selectedPrompt) continue;
        const std::optional<QUuid> id = parseUuid(*mode.selectedPrompt);
        if (!id || *id == PresetIds::regular || *id == PresetIds::assistant) continue;
        const QMap<QString, QString> mapping = loadIdMapping();
        const auto it = mapping.constFind(canonicalUuidText(*id));
        if (it == mapping.constEnd()) continue;
        const std::optional<QUuid> target = parseUuid(*it);
        if (!target) continue;
        mode.selectedPrompt = canonicalUuidText(*target);
        changed = true;
    }
    if (changed) powerModes.saveConfigurations();
    m_defaults.set(settings::hasMigratedPowerModeToPresets_v1, true);
    presetMigrationServiceLog().info(QStringLiteral("PowerMode migration completed"));
}

void PresetMigrationService::migrateSelectedPromptId() {
    const std::optional<QString> old = m_defaults.stringValue(settings::selectedPromptId);
    if (!old) return;
    if (m_defaults.stringValue(settings::selectedPresetId)) return;
    if (const std::optional<QUuid> id = parseUuid(*old)) {
        QUuid selected = PresetIds::regular;
        if (*id != PresetIds::regular && *id != PresetIds::assistant) {
            const QMap<QString, QString> mapping = loadIdMapping();
            const auto it = mapping.constFind(canonicalUuidText(*id));
            if (it != mapping.constEnd())
                if (const std::optional<QUuid> target = parseUuid(*it)) selected = *target;
        }
        m_defaults.set(settings::selectedPresetId, canonicalUuidText(selected));
    }
    presetMigrationServiceLog().info(QStringLiteral("Migrated selectedPromptId → selectedPresetId"));
}

}  // namespace quillsong
