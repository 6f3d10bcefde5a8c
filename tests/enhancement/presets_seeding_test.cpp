// Built-in preset seeding and the preset migrations against a real store file.
#include "enhancement/ai_enhancement_service.h"
#include "enhancement/ai_service.h"
#include "enhancement/ai_service_model_source.h"
#include "enhancement/preset_initialization_service.h"
#include "model/credentials/api_key_manager.h"
#include "enhancement/preset_migration_service.h"
#include "model/presets/built_in_presets.h"
#include "model/settings/json_array_setting.h"
#include "model/settings/settings_keys.h"
#include "model/store/data_store.h"
#include "platform/defaults/user_defaults.h"
#include "power_mode/power_mode_manager.h"
#include "support/test_services.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using namespace quillsong;

namespace {

struct Fixture {
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("settings.json"))};
    std::unique_ptr<DataStore> store = DataStore::open(dir.filePath(QStringLiteral("default.store")));
    PresetInitializationService seeding{defaults};
    PresetMigrationService migrations{defaults};

    std::optional<RewritePreset> find(const QUuid& id) const { return store->rewritePreset(id); }
};

RewritePreset builtInRecord(const BuiltInPreset& entry) { return PresetInitializationService::makeRecord(entry); }

TEST(PresetSeeding, FillsAnEmptyStoreAndKeepsTheUsersMarksAndEdits) {
    Fixture f;
    f.seeding.initializeBuiltInPresets(*f.store);
    const QList<RewritePreset> seeded = f.store->rewritePresets();
    ASSERT_EQ(seeded.size(), builtInPresets().size());
    EXPECT_EQ(seeded.first().id, PresetIds::regular);
    EXPECT_TRUE(f.defaults.boolValue(settings::presetInitialization_v1));
    EXPECT_TRUE(f.defaults.boolValue(settings::presetIsEditedMigration_v1));

    // The user hides one, marks another, and changes the catalogue's view of a third.
    RewritePreset hidden = *f.find(PresetIds::summary);
    hidden.isHidden = true;
    hidden.isFavorite = true;
    hidden.name = QStringLiteral("Renamed");
    const QDateTime createdAt = hidden.createdAt;
    ASSERT_TRUE(f.store->save(hidden));
    RewritePreset edited = *f.find(PresetIds::email);
    edited.isEdited = true;
    edited.systemPrompt = QStringLiteral("my own prompt");
    edited.useSystemTemplate = false;
    edited.name = QStringLiteral("Old name");
    ASSERT_TRUE(f.store->save(edited));
    RewritePreset unmarked = *f.find(PresetIds::chat);
    unmarked.useSystemTemplate = false;
    unmarked.systemPrompt = QStringLiteral("changed");
    ASSERT_TRUE(f.store->save(unmarked));
    ASSERT_TRUE(f.store->remove(*f.find(PresetIds::coding)));
    RewritePreset duplicate = builtInRecord(*builtInPreset(PresetIds::casual));
    duplicate.name = QStringLiteral("Second copy");
    ASSERT_TRUE(f.store->insert(duplicate));
    RewritePreset stray;
    stray.isPredefined = true;
    stray.name = QStringLiteral("Stray");
    stray.sortOrder = 500;
    ASSERT_TRUE(f.store->insert(stray));

    f.seeding.initializeBuiltInPresets(*f.store);
    const auto summary = f.find(PresetIds::summary);
    EXPECT_TRUE(summary->isHidden && summary->isFavorite);
    EXPECT_EQ(summary->name, builtInPreset(PresetIds::summary)->name);
    EXPECT_EQ(summary->createdAt, createdAt);
    const auto email = f.find(PresetIds::email);
    EXPECT_EQ(email->name, builtInPreset(PresetIds::email)->name);
    EXPECT_EQ(email->systemPrompt, QStringLiteral("my own prompt"));
    EXPECT_FALSE(email->useSystemTemplate);
    // Not marked as edited, and the migration already ran: the catalogue wins.
    const auto chat = f.find(PresetIds::chat);
    EXPECT_EQ(chat->systemPrompt, builtInPreset(PresetIds::chat)->systemPrompt);
    EXPECT_TRUE(chat->useSystemTemplate);
    EXPECT_TRUE(f.find(PresetIds::coding));
    int casuals = 0;
    for (const RewritePreset& p : f.store->rewritePresets()) casuals += p.id == PresetIds::casual;
    EXPECT_EQ(casuals, 1);
    EXPECT_EQ(f.find(PresetIds::casual)->name, builtInPreset(PresetIds::casual)->name);
    EXPECT_EQ(f.find(stray.id)->name, QStringLiteral("Stray"));
    EXPECT_EQ(f.store->rewritePresets().size(), builtInPresets().size() + 1);
}

TEST(PresetSeeding, TheIsEditedMigrationMarksChangedBuiltInRecordsOnce) {
    Fixture f;
    RewritePreset changedPrompt = builtInRecord(*builtInPreset(PresetIds::email));
    changedPrompt.systemPrompt = QStringLiteral("mine");
    RewritePreset noTemplate = builtInRecord(*builtInPreset(PresetIds::chat));
    noTemplate.useSystemTemplate = false;
    RewritePreset notPredefined = builtInRecord(*builtInPreset(PresetIds::blog));
    notPredefined.isPredefined = false;
    notPredefined.systemPrompt = QStringLiteral("user text");
    // The same prompt in decomposed form is no change.
    RewritePreset decomposed = builtInRecord(*builtInPreset(PresetIds::quiz));
    decomposed.systemPrompt = decomposed.systemPrompt.normalized(QString::NormalizationForm_D);
    for (RewritePreset* p : {&changedPrompt, &noTemplate, &notPredefined, &decomposed})
        ASSERT_TRUE(f.store->insert(*p));

    f.seeding.initializeBuiltInPresets(*f.store);
    EXPECT_TRUE(f.find(PresetIds::email)->isEdited);
    EXPECT_EQ(f.find(PresetIds::email)->systemPrompt, QStringLiteral("mine"));
    EXPECT_TRUE(f.find(PresetIds::chat)->isEdited);
    EXPECT_FALSE(f.find(PresetIds::chat)->useSystemTemplate);
    EXPECT_FALSE(f.find(PresetIds::blog)->isEdited);
    EXPECT_TRUE(f.find(PresetIds::blog)->isPredefined);
    EXPECT_EQ(f.find(PresetIds::blog)->systemPrompt, builtInPreset(PresetIds::blog)->systemPrompt);
    EXPECT_FALSE(f.find(PresetIds::quiz)->isEdited);
}

QByteArray legacyPrompts(const QJsonArray& array) { return QJsonDocument(array).toJson(QJsonDocument::Compact); }

QJsonObject legacyPrompt(const QString& id, const QString& title, bool predefined) {
    return QJsonObject{{"id", id},
                       {"title", title},
                       {"promptText", title + " prompt"},
                       {"isActive", true},
                       {"icon", "📝"},
                       {"isPredefined", predefined},
                       {"triggerWords", QJsonArray{"go"}}};
}

TEST(PresetMigration, OldPromptsAndPresetsBecomeRecordsAndReferencesFollow) {
    Fixture f;
    const QString lowerId = QStringLiteral("aaaaaaaa-1111-2222-3333-444444444444");
    const QString otherId = QStringLiteral("BBBBBBBB-1111-2222-3333-444444444444");
    f.defaults.set(settings::customPrompts,
                   legacyPrompts({legacyPrompt(lowerId, "First", false),
                                  legacyPrompt(QStringLiteral("CCCCCCCC-1111-2222-3333-444444444444"), "Built", true),
                                  legacyPrompt(otherId, "Third", false)}));
    CustomRewritePreset oldPreset;
    oldPreset.name = QStringLiteral("Old preset");
    oldPreset.sortOrder = 3;
    ASSERT_TRUE(f.store->insert(oldPreset));
    CustomRewritePreset alreadyThere;
    alreadyThere.name = QStringLiteral("Present");
    ASSERT_TRUE(f.store->insert(alreadyThere));
    RewritePreset existing;
    existing.id = alreadyThere.id;
    existing.name = QStringLiteral("Present");
    ASSERT_TRUE(f.store->insert(existing));

    // Power Modes naming an old prompt (in lower case), the assistant and an old preset.
    const QString modes =
        QStringLiteral(
            R"([{"id":"11111111-0000-0000-0000-000000000000","name":"A","emoji":"a","isDefault":true,"isAIEnhancementEnabled":true,"useScreenCapture":false,"selectedPrompt":"%1"},
        {"id":"22222222-0000-0000-0000-000000000000","name":"B","emoji":"b","isDefault":false,"isAIEnhancementEnabled":true,"useScreenCapture":false,"selectedPrompt":"00000000-0000-0000-0000-000000000002"},
        {"id":"33333333-0000-0000-0000-000000000000","name":"C","emoji":"c","isDefault":false,"isAIEnhancementEnabled":true,"useScreenCapture":false,"selectedPrompt":"%2"}])")
            .arg(lowerId, canonicalUuidText(oldPreset.id));
    writeJsonArraySetting(f.defaults, settings::powerModeConfigurationsV2,
                          QJsonDocument::fromJson(modes.toUtf8()).array());
    PowerModeManager powerModes(f.defaults);
    ASSERT_EQ(powerModes.configurations().size(), 3);
    f.defaults.set(QStringLiteral("selectedPromptId"), otherId.toLower());

    f.migrations.migrateCustomPrompts(*f.store);
    f.migrations.migrateCustomRewritePresets(*f.store);
    f.migrations.migratePowerModePrompts(powerModes);
    f.migrations.migrateSelectedPromptId();

    const QMap<QString, QString> mapping = f.migrations.loadIdMapping();
    ASSERT_EQ(mapping.size(), 3);
    const auto first = f.store->rewritePreset(QUuid::fromString(mapping.value(lowerId.toUpper())));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->name, QStringLiteral("First"));
    EXPECT_EQ(first->systemPrompt, QStringLiteral("First prompt"));
    EXPECT_EQ(first->sortOrder, 100);
    EXPECT_EQ(f.store->rewritePreset(QUuid::fromString(mapping.value(otherId)))->sortOrder, 101);
    const QString newPresetReference = mapping.value(QStringLiteral("custom_") + canonicalUuidText(oldPreset.id));
    ASSERT_TRUE(newPresetReference.startsWith(QStringLiteral("custom_")));
    const auto migratedPreset = f.store->rewritePreset(QUuid::fromString(newPresetReference.mid(7)));
    ASSERT_TRUE(migratedPreset);
    EXPECT_EQ(migratedPreset->sortOrder, 203);
    EXPECT_TRUE(f.store->customRewritePresets().isEmpty());
    EXPECT_EQ(f.store->rewritePresets().size(), 4);  // two prompts, one old preset, the one already there

    PowerModeManager reread(f.defaults);
    EXPECT_EQ(reread.configurations()[0].selectedPrompt.value_or(QString()), mapping.value(lowerId.toUpper()));
    EXPECT_EQ(reread.configurations()[1].selectedPrompt.value_or(QString()),
              QStringLiteral("00000000-0000-0000-0000-000000000002"));
    EXPECT_EQ(reread.configurations()[2].selectedPrompt.value_or(QString()), canonicalUuidText(oldPreset.id));
    EXPECT_EQ(f.defaults.stringValue(QStringLiteral("selectedPresetId")), mapping.value(otherId));
    for (const QString& key :
         {settings::hasMigratedCustomPromptsToPresets_v1, settings::hasMigratedCustomRewritePresetsToUnified_v1,
          settings::hasMigratedPowerModeToPresets_v1})
        EXPECT_TRUE(f.defaults.boolValue(key)) << key.toStdString();

    // Guarded: a second run changes nothing.
    f.migrations.migrateCustomPrompts(*f.store);
    EXPECT_EQ(f.store->rewritePresets().size(), 4);
}

TEST(PresetMigration, UnreadableOrUnknownOldDataFallsBack) {
    struct Case {
        QJsonArray prompts;
        const char* selected;  // old selection
        const char* expectedSelection;
        qsizetype created;
    };
    QJsonObject withoutTriggers = legacyPrompt("DDDDDDDD-1111-2222-3333-444444444444", "x", false);
    withoutTriggers.remove("triggerWords");
    QJsonObject withOptionals = legacyPrompt("EEEEEEEE-1111-2222-3333-444444444444", "y", false);
    withOptionals.insert("description", "d");
    withOptionals.insert("useSystemInstructions", false);
    const Case cases[] = {
        // The unreadable prompt is skipped; the readable one next to it is migrated.
        {{withoutTriggers, withOptionals},
         "00000000-0000-0000-0000-000000000002",
         "00000000-0000-0000-0000-000000000001",
         1},
        {{withOptionals}, "99999999-1111-2222-3333-444444444444", "00000000-0000-0000-0000-000000000001", 1},
        {{}, "not a uuid", nullptr, 0},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.defaults.set(settings::customPrompts, legacyPrompts(c.prompts));
        f.defaults.set(QStringLiteral("selectedPromptId"), QString::fromUtf8(c.selected));
        f.migrations.migrateCustomPrompts(*f.store);
        f.migrations.migrateSelectedPromptId();
        EXPECT_TRUE(f.defaults.boolValue(settings::hasMigratedCustomPromptsToPresets_v1));
        EXPECT_EQ(f.store->rewritePresets().size(), c.created) << c.selected;
        EXPECT_EQ(f.defaults.stringValue(QStringLiteral("selectedPresetId")),
                  c.expectedSelection ? std::optional<QString>(QString::fromUtf8(c.expectedSelection)) : std::nullopt)
            << c.selected;
        EXPECT_EQ(f.defaults.stringValue(QStringLiteral("selectedPromptId")), QString::fromUtf8(c.selected));
    }
}

// An older selection names a prompt of an earlier version: the enhancement service
// takes it only once the migration has mapped it to its preset.
TEST(PresetMigration, OldSelectionReachesTheServiceThroughTheMapping) {
    Fixture f;
    const char* oldId = "ABCDEF01-1111-2222-3333-444444444444";
    f.defaults.set(settings::customPrompts, legacyPrompts({legacyPrompt(oldId, "Mine", false)}));
    f.defaults.set(QStringLiteral("selectedPromptId"), QString::fromLatin1(oldId));
    AIService ai(f.defaults, test::testKeys());
    AIServiceModelSource source(ai);
    AIEnhancementService service(source, *f.store, f.defaults);
    EXPECT_EQ(service.selectedPresetId(), std::nullopt);  // never the raw old id

    f.migrations.migrateCustomPrompts(*f.store);
    f.migrations.migrateSelectedPromptId();
    service.loadSelectedPreset();
    const QUuid mapped = QUuid::fromString(f.migrations.loadIdMapping().value(QString::fromLatin1(oldId)));
    ASSERT_FALSE(mapped.isNull());
    EXPECT_EQ(service.selectedPresetId(), mapped);
    EXPECT_EQ(f.store->rewritePreset(mapped)->name, QStringLiteral("Mine"));
}

}  // namespace
