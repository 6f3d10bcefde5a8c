// The one-time move of the dictionary out of the settings into the store.
#include "dictionary/dictionary_migration_service.h"
#include "dictionary_fixture.h"
#include "model/settings/settings_keys.h"

namespace quillsong::test {
namespace {

using Migration = DictionaryMigrationService;

class MigrationTest : public DictionaryFixture {
protected:
    void migrate() { Migration().migrateDictionaryIfNeeded(*store, *defaults); }
    bool migrated() const { return defaults->boolValue(settings::hasMigratedDictionaryToSwiftData_v2); }
};

TEST_F(MigrationTest, CopiesTheLegacyDictionaryOnceAndLeavesTheKeys) {
    const QByteArray legacyWords =
        R"([{"id": "4F3C2B1A-0000-0000-0000-000000000001", "word": "Kubernetes", "dateAdded": 700000000},
            {"id": "not a uuid", "word": " spaced ", "dateAdded": "yesterday"},
            {"word": "Kubernetes"}])";
    const QVariantMap legacyRules = {{"teh, hte", "the"}, {"quill song", "Quillsong"}};
    defaults->set(settings::customVocabularyItems, legacyWords);
    defaults->set(settings::wordReplacements, legacyRules);
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);

    migrate();
    EXPECT_TRUE(migrated());
    EXPECT_EQ(words(), (QStringList{"Kubernetes", " spaced ", "Kubernetes"}));
    QStringList migratedRules = rules();
    migratedRules.sort();
    EXPECT_EQ(migratedRules, (QStringList{"quill song=Quillsong", "teh, hte=the"}));
    for (const VocabularyWord& w : store->vocabularyWords()) EXPECT_GE(w.dateAdded, before);
    for (const WordReplacement& r : store->wordReplacements()) EXPECT_GE(r.dateAdded, before);

    // The second start finds the flag and adds nothing.
    migrate();
    EXPECT_EQ(words().size(), 3);
    EXPECT_EQ(rules().size(), 2);
    EXPECT_EQ(defaults->dataValue(settings::customVocabularyItems), legacyWords);
    EXPECT_EQ(defaults->dictionaryValue(settings::wordReplacements), legacyRules);
}

TEST_F(MigrationTest, UnreadableLegacyValuesAreSkippedOneByOne) {
    struct Case {
        const char* name;
        QVariant words;
        QVariant rules;
        QStringList wordsAfter;
        QStringList rulesAfter;
    };
    const QList<Case> cases = {
        {"nothing stored", {}, {}, {}, {}},
        {"empty lists", QByteArray("[]"), QVariantMap{}, {}, {}},
        {"words as plain texts", QByteArray(R"(["alpha"])"), QVariantMap{{"teh", "the"}}, {}, {"teh=the"}},
        {"an entry without a word", QByteArray(R"([{"word": "a"}, {"id": "x"}])"), {}, {}, {}},
        {"words as text, not data", QStringLiteral(R"([{"word": "a"}])"), {}, {}, {}},
        {"a replacement that is not text",
         QByteArray(R"([{"word": "a"}])"),
         QVariantMap{{"teh", "the"}, {"n", 3}},
         {"a"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const VocabularyWord& w : store->vocabularyWords()) ASSERT_TRUE(store->remove(w));
        for (const WordReplacement& r : store->wordReplacements()) ASSERT_TRUE(store->remove(r));
        defaults->removeObject(settings::hasMigratedDictionaryToSwiftData_v2);
        defaults->set(settings::customVocabularyItems, c.words);
        defaults->set(settings::wordReplacements, c.rules);
        migrate();
        EXPECT_TRUE(migrated());
        EXPECT_EQ(words(), c.wordsAfter);
        EXPECT_EQ(rules(), c.rulesAfter);
    }
}

TEST_F(MigrationTest, AFailedSaveIsRepeatedAtTheNextStart) {
    defaults->set(settings::customVocabularyItems, QByteArray(R"([{"word": "alpha"}])"));
    defaults->set(settings::wordReplacements, QVariantMap{{"teh", "the"}});
    failInsertsInto("WordReplacement");
    migrate();
    EXPECT_FALSE(migrated());
    EXPECT_TRUE(words().isEmpty());  // nothing half-done stays behind
    EXPECT_TRUE(rules().isEmpty());

    allowInsertsInto("WordReplacement");
    migrate();
    EXPECT_TRUE(migrated());
    EXPECT_EQ(words(), QStringList{"alpha"});
    EXPECT_EQ(rules(), QStringList{"teh=the"});
}

}  // namespace
}  // namespace quillsong::test
