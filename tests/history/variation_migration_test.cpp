#include "history/variation_migration_service.h"
#include "maintenance_fixture.h"
#include "model/settings/settings_keys.h"
#include "support/async.h"

#include <QCoroTask>
#include <QTimer>

namespace quillsong::test {
namespace {

class VariationMigration : public MaintenanceTest {
protected:
    void SetUp() override {
        MaintenanceTest::SetUp();
        runAt = QDateTime::fromString(QStringLiteral("2026-05-06T07:08:09Z"), Qt::ISODate);
        // Two records a slice: every case below spans several slices.
        service = std::make_unique<VariationMigrationService>(
            *defaults, [this] { return runAt; }, 2);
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

    await(service->migrateIfNeeded(*store));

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
    await(service->migrateIfNeeded(*store));
    EXPECT_EQ(logCount(QStringLiteral("Variation migration already completed, skipping")), 1);
    // Even run again without its flag it adds nothing twice.
    defaults->removeObject(settings::hasMigratedEnhancedTextToVariations_v1);
    await(service->migrateIfNeeded(*store));
    EXPECT_EQ(store->variationCount(), afterFirst);
    EXPECT_EQ(logCount(QStringLiteral("Variation migration completed: 0 transcriptions migrated")), 1);
}

// Between slices the event loop runs: what the user asks for meanwhile (here an event
// posted as the run starts, as a hotkey's would be) is answered before the run ends,
// and a record added meanwhile changes nothing of what the run does to the others.
TEST_F(VariationMigration, EventsAreAnsweredBetweenSlicesAndTheResultStaysTheSame) {
    QList<Transcription> records;
    for (int i = 0; i < 9; ++i) records.append(addEnhanced(QStringLiteral("Text %1.").arg(i), std::nullopt));
    std::optional<bool> doneWhenAnswered;
    QTimer::singleShot(0, [&] {
        doneWhenAnswered = defaults->boolValue(settings::hasMigratedEnhancedTextToVariations_v1);
        addTranscription(0);  // a dictation saved mid-run
        EXPECT_TRUE(service->isRunning());
    });
    await(service->migrateIfNeeded(*store));
    ASSERT_TRUE(doneWhenAnswered.has_value()) << "the event waited for the whole run";
    EXPECT_FALSE(*doneWhenAnswered);
    EXPECT_FALSE(service->isRunning());
    EXPECT_TRUE(defaults->boolValue(settings::hasMigratedEnhancedTextToVariations_v1));
    EXPECT_EQ(logCount(QStringLiteral("Variation migration completed: 9 transcriptions migrated")), 1);
    for (const Transcription& t : records) {
        const QList<TranscriptionVariation> variations = store->variations(t);
        ASSERT_EQ(variations.size(), 1);
        EXPECT_EQ(variations.constFirst().text, *t.enhancedText);
    }
}

TEST_F(VariationMigration, FailedSaveLeavesTheFlagForTheNextStart) {
    const Transcription t = addEnhanced(QStringLiteral("Polished."), std::nullopt);
    execOnStoreFile(
        "CREATE TRIGGER refuse BEFORE INSERT ON TranscriptionVariation BEGIN SELECT RAISE(ABORT, 'disk says no'); "
        "END;");
    await(service->migrateIfNeeded(*store));
    EXPECT_FALSE(defaults->boolValue(settings::hasMigratedEnhancedTextToVariations_v1));
    EXPECT_EQ(logCount(QStringLiteral("Variation migration failed: ")), 1);
    EXPECT_EQ(store->variationCount(), 0);

    execOnStoreFile("DROP TRIGGER refuse;");
    await(service->migrateIfNeeded(*store));
    EXPECT_TRUE(defaults->boolValue(settings::hasMigratedEnhancedTextToVariations_v1));
    EXPECT_EQ(store->variations(t).size(), 1);
}

// A history that cannot be read is not an empty one: the flag waits until it is read.
TEST_F(VariationMigration, FailedReadLeavesTheFlagForTheNextStart) {
    const Transcription t = addEnhanced(QStringLiteral("Polished."), std::nullopt);
    execOnStoreFile("ALTER TABLE Transcription RENAME TO Unreadable;");
    await(service->migrateIfNeeded(*store));
    EXPECT_FALSE(defaults->boolValue(settings::hasMigratedEnhancedTextToVariations_v1));
    EXPECT_EQ(logCount(QStringLiteral("Variation migration failed: Reading Transcription failed")), 1);

    execOnStoreFile("ALTER TABLE Unreadable RENAME TO Transcription;");
    await(service->migrateIfNeeded(*store));
    EXPECT_TRUE(defaults->boolValue(settings::hasMigratedEnhancedTextToVariations_v1));
    EXPECT_EQ(store->variations(t).size(), 1);
}

TEST_F(VariationMigration, AnEmptyStoreCompletesAndAStandInWaits) {
    std::unique_ptr<DataStore> standIn = DataStore::open(DataStore::inMemoryPath);
    ASSERT_TRUE(standIn);
    await(service->migrateIfNeeded(*standIn));
    EXPECT_FALSE(defaults->boolValue(settings::hasMigratedEnhancedTextToVariations_v1))
        << "the history's own store has not been looked at";

    await(service->migrateIfNeeded(*store));
    EXPECT_TRUE(defaults->boolValue(settings::hasMigratedEnhancedTextToVariations_v1));
    EXPECT_EQ(logCount(QStringLiteral("Variation migration completed: 0 transcriptions migrated")), 1);
}

}  // namespace
}  // namespace quillsong::test
