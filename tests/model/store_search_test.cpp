#include "model/store/search_folding.h"
#include "ui/history/history_fixture.h"

#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <QDir>

namespace quillsong::test {
namespace {

TEST(SearchFolding, FoldsCaseAndAccentsButKeepsOtherScripts) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Café", "cafe"},      {"ÉTÉ", "ete"},           {"e\u0301te\u0301", "ete"},  // decomposed input
        {"Straße", "strasse"}, {"Ångström", "angstrom"}, {"İstanbul", "istanbul"},   {"东京タワー", "东京タワー"},
        {"ﬁle", "file"},       {"100% _x_", "100% _x_"},
    };
    for (const auto& c : cases) EXPECT_EQ(foldForSearch(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

class StoreSearch : public HistoryStoreTest {
protected:
    // What the history browser lists for a search, newest first, all pages.
    QStringList found(const QString& search) const {
        TranscriptionQuery q;
        q.searchText = search;
        q.withTextOnly = true;
        q.matchVariations = true;
        QStringList texts;
        for (const Transcription& t : store->transcriptions(q)) texts << t.text;
        return texts;
    }

    // The same, a page of 20 at a time, each page below the last row of the one before.
    QStringList pagedSearch(const QString& search) const {
        QStringList paged;
        std::optional<Transcription> cursor;
        for (;;) {
            TranscriptionQuery q;
            q.searchText = search;
            q.withTextOnly = true;
            q.matchVariations = true;
            q.limit = 20;
            if (cursor) {
                q.before = cursor->timestamp;
                q.beforePersistentId = cursor->persistentId;
            }
            const auto rows = store->transcriptions(q);
            for (const auto& t : rows) paged << t.text;
            if (rows.size() < 20) return paged;
            cursor = rows.last();
        }
    }
};

TEST_F(StoreSearch, LiteralSubstringWithoutRegardToCaseOrAccents) {
    add(QStringLiteral("Café au lait"), 1);
    add(QStringLiteral("ÉTÉ indien"), 2);
    add(QStringLiteral("a naïve plan"), 3, QStringLiteral("A NAIVE PLAN, polished"));
    add(QStringLiteral("東京タワーへ行く"), 4);
    add(QStringLiteral("grew 100% in March"), 5);
    add(QStringLiteral("file_name.txt"), 6);
    add(QStringLiteral("filename and 100 percent"), 7);
    add(QStringLiteral("say \"hello\" twice"), 8);
    add(QStringLiteral("NEAR(a b) OR c*"), 9);
    add(QString(), 10);  // a failed dictation: never listed by its own text
    Transcription failed = add(QString(), 11);
    TranscriptionVariation v;
    v.presetId = QStringLiteral("email");
    v.text = QStringLiteral("Zanzibar trip, rewritten");
    ASSERT_TRUE(store->addVariation(failed, v));

    const struct {
        QString search;
        QStringList expected;
    } cases[] = {
        {QStringLiteral("cafe"), {QStringLiteral("Café au lait")}},
        {QStringLiteral("CAFÉ AU"), {QStringLiteral("Café au lait")}},
        {QStringLiteral("été"), {QStringLiteral("ÉTÉ indien")}},
        {QStringLiteral("ete"), {QStringLiteral("ÉTÉ indien")}},
        {QStringLiteral("e\u0301te\u0301 i"), {QStringLiteral("ÉTÉ indien")}},  // decomposed query
        {QStringLiteral("polished"), {QStringLiteral("a naïve plan")}},         // in the enhanced text only
        {QStringLiteral("Naive"), {QStringLiteral("a naïve plan")}},
        {QStringLiteral("東京"), {QStringLiteral("東京タワーへ行く")}},      // two characters: below the index
        {QStringLiteral("タワーへ"), {QStringLiteral("東京タワーへ行く")}},  // through the index
        {QStringLiteral("%"), {QStringLiteral("grew 100% in March")}},
        {QStringLiteral("0% in"), {QStringLiteral("grew 100% in March")}},
        {QStringLiteral("_"), {QStringLiteral("file_name.txt")}},
        {QStringLiteral("e_n"), {QStringLiteral("file_name.txt")}},
        {QStringLiteral("\"hello\""), {QStringLiteral("say \"hello\" twice")}},
        {QStringLiteral("NEAR(a"), {QStringLiteral("NEAR(a b) OR c*")}},
        {QStringLiteral("c*"), {QStringLiteral("NEAR(a b) OR c*")}},
        {QStringLiteral("a b OR"), {}},             // words apart are no substring
        {QStringLiteral("zanzibar"), {QString()}},  // only a variation matches: its entry is listed
        {QStringLiteral("' OR 1=1 --"), {}},
        {QStringLiteral("\u0301"), {}},  // nothing left after folding
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.search), c.expected) << c.search.toStdString();

    TranscriptionQuery count;
    count.searchText = QStringLiteral("100");
    count.withTextOnly = true;
    EXPECT_EQ(store->transcriptionCount(count), 2);
}

TEST_F(StoreSearch, WritesKeepTheSearchCurrent) {
    Transcription t = add(QStringLiteral("Crème brûlée recipe"), 1);
    EXPECT_EQ(found(QStringLiteral("creme brulee")).size(), 1);
    t.text = QStringLiteral("chocolate mousse");
    ASSERT_TRUE(store->save(t));
    EXPECT_TRUE(found(QStringLiteral("creme")).isEmpty());
    EXPECT_EQ(found(QStringLiteral("MOUSSE")).size(), 1);

    TranscriptionVariation v;
    v.presetId = QStringLiteral("p");
    v.text = QStringLiteral("Señor Gómez");
    ASSERT_TRUE(store->addVariation(t, v));
    EXPECT_EQ(found(QStringLiteral("senor gomez")), QStringList{QStringLiteral("chocolate mousse")});
    v.text = QStringLiteral("other words");
    ASSERT_TRUE(store->save(v));
    EXPECT_TRUE(found(QStringLiteral("gomez")).isEmpty());

    ASSERT_TRUE(store->remove(t));  // its variation goes with it
    EXPECT_TRUE(found(QStringLiteral("mousse")).isEmpty());
    EXPECT_TRUE(found(QStringLiteral("other words")).isEmpty());
    // A new row may take the old row's key: nothing of the old texts answers for it.
    add(QStringLiteral("fresh"), 2);
    EXPECT_TRUE(found(QStringLiteral("mousse")).isEmpty());
    EXPECT_TRUE(found(QStringLiteral("other words")).isEmpty());
}

TEST_F(StoreSearch, PagesOfASearchLoseNoEntryOfEqualTimestamps) {
    // 45 matches in groups of three sharing a timestamp, between non-matching entries.
    for (int i = 0; i < 45; ++i) {
        add(QStringLiteral("Réunion %1").arg(i, 2, 10, QLatin1Char('0')), i / 3);
        add(QStringLiteral("other %1").arg(i), i / 3);
    }
    const QStringList paged = pagedSearch(QStringLiteral("reunion"));
    ASSERT_EQ(paged.size(), 45);
    QStringList expected;
    for (int i = 0; i < 45; ++i)
        expected << QStringLiteral("Réunion %1").arg(i / 3 * 3 + 2 - i % 3, 2, 10, QLatin1Char('0'));
    EXPECT_EQ(paged, expected);  // newest first; within a timestamp the later insert first
}

TEST_F(StoreSearch, ReadingTheNewestRowsAndAskingTheIndexGiveTheSamePages) {
    // More entries than a page reads before it asks the index: a common text fills its
    // pages from the newest rows, a rare one (and a short one) needs the rest.
    QStringList all;
    ASSERT_TRUE(store->batch([&] {
        for (int i = 0; i < 1200; ++i) {
            QString text = QStringLiteral("entry %1").arg(i);
            if (i % 3 == 0) text += QStringLiteral(" haystack");
            if (i % 70 == 5) text += QStringLiteral(" Nëedle");
            add(text, i / 4);  // four entries share each timestamp
            all << text;
        }
        return true;
    }));
    QStringList byTimestamp;  // newest first, ties by later insert first
    for (int i = 0; i < 1200; i += 4)
        for (int k = 3; k >= 0; --k) byTimestamp << all.at(i + k);
    for (const QString& search : {QStringLiteral("HAYSTACK"), QStringLiteral("needle"), QStringLiteral("ne")}) {
        const QString folded = foldForSearch(search);
        QStringList expected;
        for (const QString& t : byTimestamp)
            if (foldForSearch(t).contains(folded)) expected << t;
        EXPECT_EQ(pagedSearch(search), expected) << search.toStdString();
        EXPECT_EQ(found(search), expected) << search.toStdString();
    }
}

TEST_F(StoreSearch, AnOlderStoreIsFoldedWhenOpened) {
    add(QStringLiteral("Crème brûlée"), 1, QStringLiteral("Crème BRÛLÉE, polished"));
    Transcription t = add(QStringLiteral("plain"), 2);
    TranscriptionVariation v;
    v.presetId = QStringLiteral("p");
    v.text = QStringLiteral("Señor");
    ASSERT_TRUE(store->addVariation(t, v));
    store.reset();
    {
        // Back to the schema before search folding, as a store of an older version has it.
        SQLite::Database db(AppPaths::storeFile().toStdString(), SQLite::OPEN_READWRITE);
        for (const char* sql :
             {"DROP TABLE TranscriptionSearch", "DROP TABLE VariationSearch",
              "DROP TRIGGER IF EXISTS TranscriptionSearchInsert", "DROP TRIGGER IF EXISTS TranscriptionSearchDelete",
              "DROP TRIGGER IF EXISTS TranscriptionSearchUpdate", "DROP TRIGGER IF EXISTS VariationSearchInsert",
              "DROP TRIGGER IF EXISTS VariationSearchDelete", "DROP TRIGGER IF EXISTS VariationSearchUpdate",
              "ALTER TABLE Transcription DROP COLUMN textFolded",
              "ALTER TABLE Transcription DROP COLUMN enhancedTextFolded",
              "ALTER TABLE TranscriptionVariation DROP COLUMN textFolded",
              "UPDATE SchemaVersion SET version = '1.1.0'"})
            db.exec(sql);
    }
    QString error;
    store = DataStore::open(AppPaths::storeFile(), &error);
    ASSERT_TRUE(store) << error.toStdString();
    EXPECT_EQ(store->schemaVersion(), DataStore::currentSchemaVersion);
    EXPECT_EQ(found(QStringLiteral("creme brulee")), QStringList{QStringLiteral("Crème brûlée")});
    EXPECT_EQ(found(QStringLiteral("brulee, pol")), QStringList{QStringLiteral("Crème brûlée")});
    EXPECT_EQ(found(QStringLiteral("senor")), QStringList{QStringLiteral("plain")});
    EXPECT_EQ(found(QStringLiteral("se")), QStringList{QStringLiteral("plain")});
}

}  // namespace
}  // namespace quillsong::test
