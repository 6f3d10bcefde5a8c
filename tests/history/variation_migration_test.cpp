#include "history/variation_migration_service.h"
#include "maintenance_fixture.h"
#include "model/settings/settings_keys.h"

namespace quillsong::test {
namespace {

class VariationMigration : public MaintenanceTest {
protected:
    void SetUp() override {
        MaintenanceTest::SetUp();
        runAt = QDateTime::fromString(QStringLiteral("2026-05-06T07:08:09Z"), Qt::ISODate);
        service = std::make_unique<VariationMigrationService>(*defaults, [this] { return runAt; });
    }
    Transcription addEnhanced(const std::optional<QString>& enhanced, const std::optional<QString>& promptName,
                              const QStringList& existingPresets = {}) {
        Transcription t = addTranscription(400 * 86400);
        t.enhancedText = enhanced;
        t.promptName = promptName;
        t.aiEnhancementModelName = QStringLiteral("gpt-x");
        t.aiProviderName = QStringLiteral("OpenAI");
        t.enhancementDuration = 1.25;
        EXPECT_TRUE(store->save(t));
        for (const QString& preset : existingPresets) {
            TranscriptionVariation v;
            v.presetId = preset;
            v.text = QStringLiteral("earlier rewrite");
            EXPECT_TRUE(store->addVariation(t, v));
        }
        return t;
    }
    QDateTime runAt;
    std::unique_ptr<VariationMigrationService> service;
};

TEST_F(VariationMigration, GivesEachEnhancedTextOneRegularVariationOnce) {
    struct Case {
        const char* name;
        std::optional<QString> enhanced;
        std::optional<QString> promptName;
        QStringList existing;
        std::optional<QString> expectedName;  // none: no new variation
    };
    const QList<Case> cases = {
        {"no prompt name", QStringLiteral("Tidy text."), std::nullopt, {}, QStringLiteral("Regular")},
        {"prompt name", QStringLiteral("Dear team,"), QStringLiteral("Email"), {}, QStringLiteral("Email")},
        {"empty enhanced text", QStringLiteral(""), std::nullopt, {}, std::nullopt},
        {"no enhanced text", std::nullopt, std::nullopt, {}, std::nullopt},
        {"has an enhanced variation", QStringLiteral("x"), std::nullopt, {"enhanced"}, std::nullopt},
        {"has a regular variation", QStringLiteral("x"), std::nullopt, {"custom_B", "regular"}, std::nullopt},
        {"only a custom variation",
         QStringLiteral("Custom kept."),
         std::nullopt,
         {"custom_0F0F0F0F-0000-0000-0000-000000000001"},
         QStringLiteral("Regular")},
    };
    QList<Transcription> records;
    for (const Case& c : cases) records.append(addEnhanced(c.enhanced, c.promptName, c.existing));

    service->migrateIfNeeded(*store);

    EXPECT_TRUE(defaults->boolValue(settings::hasMigratedEnhancedTextToVariations_v1));
    EXPECT_EQ(logCount(QStringLiteral("Variation migration completed: 3 transcriptions migrated")), 1);
    const qint64 afterFirst = store->variationCount();
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const QList<TranscriptionVariation> variations = store->variations(records[i]);
        ASSERT_EQ(variations.size(), c.existing.size() + (c.expectedName ? 1 : 0));
        EXPECT_EQ(stored(records[i])->enhancedText, c.enhanced) << "the transcription keeps its text";
        if (!c.expectedName) continue;
        const TranscriptionVariation& v = variations.constLast();
        EXPECT_EQ(v.presetId, QStringLiteral("regular"));
        EXPECT_EQ(v.presetDisplayName, *c.expectedName);
        EXPECT_EQ(v.text, *c.enhanced);
        EXPECT_EQ(v.createdAt, runAt) << "stamped by the run, not by the transcription";
        EXPECT_EQ(v.aiModelName, QStringLiteral("gpt-x"));
        EXPECT_EQ(v.aiProviderName, QStringLiteral("OpenAI"));
        EXPECT_EQ(v.processingDuration, 1.25);
        EXPECT_FALSE(v.aiRequestSystemMessage);
        EXPECT_FALSE(v.aiRequestUserMessage);
    }

    // Done: the next start skips it.
    service->migrateIfNeeded(*store);
    EXPECT_EQ(logCount(QStringLiteral("Variation migration already completed, skipping")), 1);
    // Even run again without its flag it adds nothing twice.
    defaults->removeObject(settings::hasMigratedEnhancedTextToVariations_v1);
    service->migrateIfNeeded(*store);
    EXPECT_EQ(store->variationCount(), afterFirst);
    EXPECT_EQ(logCount(QStringLiteral("Variation migration completed: 0 transcriptions migrated")), 1);
}

TEST_F(VariationMigration, FailedSaveLeavesTheFlagForTheNextStart) {
    const Transcription t = addEnhanced(QStringLiteral("Polished."), std::nullopt);
    execOnStoreFile(
        "CREATE TRIGGER refuse BEFORE INSERT ON TranscriptionVariation BEGIN SELECT RAISE(ABORT, 'disk says no'); "
        "END;");
    service->migrateIfNeeded(*store);
    EXPECT_FALSE(defaults->boolValue(settings::hasMigratedEnhancedTextToVariations_v1));
    EXPECT_EQ(logCount(QStringLiteral("Variation migration failed: ")), 1);
    EXPECT_EQ(store->variationCount(), 0);

    execOnStoreFile("DROP TRIGGER refuse;");
    service->migrateIfNeeded(*store);
    EXPECT_TRUE(defaults->boolValue(settings::hasMigratedEnhancedTextToVariations_v1));
    EXPECT_EQ(store->variations(t).size(), 1);
}

// A history that cannot be read is not an empty one: the flag waits until it is read.
TEST_F(VariationMigration, FailedReadLeavesTheFlagForTheNextStart) {
    const Transcription t = addEnhanced(QStringLiteral("Polished."), std::nullopt);
    execOnStoreFile("ALTER TABLE Transcription RENAME TO Unreadable;");
    service->migrateIfNeeded(*store);
    EXPECT_FALSE(defaults->boolValue(settings::hasMigratedEnhancedTextToVariations_v1));
    EXPECT_EQ(logCount(QStringLiteral("Variation migration failed: Reading Transcription failed")), 1);

    execOnStoreFile("ALTER TABLE Unreadable RENAME TO Transcription;");
    service->migrateIfNeeded(*store);
    EXPECT_TRUE(defaults->boolValue(settings::hasMigratedEnhancedTextToVariations_v1));
    EXPECT_EQ(store->variations(t).size(), 1);
}

TEST_F(VariationMigration, AnEmptyStoreCompletesAndAStandInWaits) {
    std::unique_ptr<DataStore> standIn = DataStore::open(DataStore::inMemoryPath);
    ASSERT_TRUE(standIn);
    service->migrateIfNeeded(*standIn);
    EXPECT_FALSE(defaults->boolValue(settings::hasMigratedEnhancedTextToVariations_v1))
        << "the history's own store has not been looked at";

    service->migrateIfNeeded(*store);
    EXPECT_TRUE(defaults->boolValue(settings::hasMigratedEnhancedTextToVariations_v1));
    EXPECT_EQ(logCount(QStringLiteral("Variation migration completed: 0 transcriptions migrated")), 1);
}

}  // namespace
}  // namespace quillsong::test
