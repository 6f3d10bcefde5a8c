#pragma once
#include "model/presets/built_in_preset_ids.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace quillsong {

// One definition of the built-in preset catalogue.
struct BuiltInPreset {
    QUuid id;
    QString name;
    QString icon;  // an emoji or "asset:" followed by an image name
    QString category;
    QString systemPrompt;
    qint64 sortOrder = 0;
    bool wrapInTranscriptTags = true;
    QString description;  // stored as `presetDescription`
};

// The 39 definitions in catalogue order, built once.
const QList<BuiltInPreset>& builtInPresets();
// The definition with this id, or none.
const BuiltInPreset* builtInPreset(const QUuid& id);

// UUID -> legacy identifier (39 entries).
const QHash<QUuid, QString>& legacyPresetIds();
// Legacy identifier -> UUID (40 entries: the 39 reversed plus "enhanced" -> regular).
const QHash<QString, QUuid>& legacyPresetUUIDs();

std::optional<QString> legacyPresetId(const QUuid& id);
std::optional<QUuid> legacyPresetUUID(const QString& legacyId);

}  // namespace quillsong
