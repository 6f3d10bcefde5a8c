#pragma once
// Moves the presets of earlier versions over once: the prompts kept as a JSON list in
// the settings ("customPrompts") and the older CustomRewritePreset records become
// RewritePreset records, the old-to-new identifier mapping is written down, and the
// Power Modes' and the selection's preset references are rewritten through it.
// Main thread; call in the order declared.
#include <QMap>
#include <QString>
#include <QUuid>

namespace quillsong {

class DataStore;
class PowerModeManager;
class UserDefaults;

class PresetMigrationService {
public:
    explicit PresetMigrationService(UserDefaults& defaults);

    void migrateCustomPrompts(DataStore& store);
    void migrateCustomRewritePresets(DataStore& store);
    void migratePowerModePrompts(PowerModeManager& powerModes);
    void migrateSelectedPromptId();

    // Old identifier text -> new identifier text; empty when absent or unreadable.
    QMap<QString, QString> loadIdMapping() const;

private:
    void recordIdMapping(const QString& oldId, const QString& newId);

    UserDefaults& m_defaults;
};

}  // namespace quillsong
