#include "model/store/data_store.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>

#include <SQLiteCpp/SQLiteCpp.h>

using namespace quillsong;

namespace {

struct StoreFile {
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("default.store")); }
    std::unique_ptr<DataStore> open() const {
        QString error;
        auto store = DataStore::open(path(), &error);
        EXPECT_TRUE(store) << error.toStdString();
        return store;
    }
};

Transcription makeTranscription(const QString& text, qint64 msecs) {
    Transcription t;
    t.text = text;
    t.timestamp = QDateTime::fromMSecsSinceEpoch(msecs);
    return t;
}

TranscriptionVariation makeVariation(const QString& presetId, const QString& text) {
    TranscriptionVariation v;
    v.presetId = presetId;
    v.presetDisplayName = presetId;
    v.text = text;
    return v;
}

}  // namespace

TEST(DataStore, RecordsSurviveReopeningTheFile) {
    StoreFile file;
    Transcription t = makeTranscription(QStringLiteral("Grüße — “quoted”\nsecond line"), 1'700'000'000'123);
    t.enhancedText = QStringLiteral("Greetings");
    t.audioDuration = 3.25;
    t.audioFileName = QStringLiteral("A.wav");
    t.transcriptionDuration = 0.5;
    t.powerModeId = QStringLiteral("0A1B2C3D-0000-4000-8000-000000000001");
    t.transcriptionStatus = TranscriptionStatus::completed;
    RewritePreset preset;
    preset.name = QStringLiteral("Mine");
    preset.sortOrder = 7;
    preset.isFavorite = true;
    WordReplacement rule;
    rule.originalText = QStringLiteral("teh, hte");
    rule.replacementText = QStringLiteral("the");
    rule.isEnabled = false;
    {
        auto store = file.open();
        ASSERT_TRUE(store);
        EXPECT_EQ(store->schemaVersion(), DataStore::currentSchemaVersion);
        ASSERT_TRUE(store->insert(t));
        TranscriptionVariation v = makeVariation(QStringLiteral("regular"), QStringLiteral("Hello"));
        ASSERT_TRUE(store->addVariation(t, v));
        ASSERT_TRUE(store->insert(preset));
        ASSERT_TRUE(store->insert(rule));
        VocabularyWord word;
        word.word = QStringLiteral("Quillsong");
        ASSERT_TRUE(store->insert(word));
    }
    auto store = file.open();
    ASSERT_TRUE(store);
    auto back = store->transcription(t.id);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->persistentId, t.persistentId);
    EXPECT_EQ(back->text, t.text);
    EXPECT_EQ(back->enhancedText, t.enhancedText);
    EXPECT_EQ(back->timestamp, t.timestamp);
    EXPECT_EQ(back->audioDuration, 3.25);
    EXPECT_EQ(back->transcriptionDuration, 0.5);
    EXPECT_FALSE(back->enhancementDuration.has_value());
    EXPECT_EQ(back->powerModeId, t.powerModeId);
    EXPECT_TRUE(back->isCompleted());
    ASSERT_EQ(store->variations(*back).size(), 1);
    EXPECT_EQ(store->variations(*back)[0].text, QStringLiteral("Hello"));
    ASSERT_EQ(store->rewritePresets().size(), 1);
    EXPECT_EQ(store->rewritePresets()[0].id, preset.id);
    EXPECT_TRUE(store->rewritePresets()[0].isFavorite);
    ASSERT_EQ(store->wordReplacements().size(), 1);
    EXPECT_FALSE(store->wordReplacements()[0].isEnabled);
    EXPECT_TRUE(store->wordReplacements(true).isEmpty());
    EXPECT_EQ(store->vocabularyWords().size(), 1);
    EXPECT_TRUE(store->customRewritePresets().isEmpty());  // the legacy table stays, empty

    back->transcriptionStatus = TranscriptionStatus::failed;
    ASSERT_TRUE(store->save(*back));
    EXPECT_EQ(store->transcription(t.id)->transcriptionStatus, TranscriptionStatus::failed);
}

// A commit goes to the write-ahead log without a sync; the store's checkpointer copies
// it into the database file on its own thread, while the store stays open.
TEST(DataStore, SavedEntryReachesTheDatabaseFileWhileTheStoreIsOpen) {
    StoreFile file;
    auto store = file.open();
    ASSERT_TRUE(store);
    const QByteArray marker = "checkpointed-entry-7f3a";
    const auto fileHolds = [&] {
        QFile db(file.path());
        return db.open(QIODevice::ReadOnly) && db.readAll().contains(marker);
    };
    Transcription t = makeTranscription(QString::fromLatin1(marker), 1'700'000'000'000);
    ASSERT_TRUE(store->insert(t));
    QTRY_VERIFY_WITH_TIMEOUT(fileHolds(), 60000);
    // Later writes follow, each burst copied once it is over.
    for (int i = 0; i < 20; ++i) {
        Transcription burst = makeTranscription(QStringLiteral("burst %1").arg(i), i);
        ASSERT_TRUE(store->insert(burst));
    }
    Transcription last = makeTranscription(QStringLiteral("after-the-burst-91c2"), 1'700'000'000'500);
    ASSERT_TRUE(store->insert(last));
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QFile db(file.path());
            return db.open(QIODevice::ReadOnly) && db.readAll().contains("after-the-burst-91c2");
        }(),
        60000);
    store.reset();
    EXPECT_EQ(file.open()->transcriptionCount({}), 22);
}

TEST(DataStore, CascadeAndNullifyKeepBothSidesConsistent) {
    auto store = DataStore::open(DataStore::inMemoryPath);
    ASSERT_TRUE(store);
    Transcription a = makeTranscription(QStringLiteral("a"), 1000);
    Transcription b = makeTranscription(QStringLiteral("b"), 2000);
    ASSERT_TRUE(store->insert(a));
    ASSERT_TRUE(store->insert(b));
    QList<TranscriptionVariation> added;
    for (const char* preset : {"regular", "summary", "email"}) {
        TranscriptionVariation v = makeVariation(QString::fromLatin1(preset), QStringLiteral("x"));
        ASSERT_TRUE(store->addVariation(a, v));
        added << v;
    }
    TranscriptionVariation other = makeVariation(QStringLiteral("chat"), QStringLiteral("y"));
    ASSERT_TRUE(store->addVariation(b, other));

    // Deleting one variation leaves its transcription with the other two, in order.
    ASSERT_TRUE(store->remove(added[1]));
    auto left = store->variations(a);
    ASSERT_EQ(left.size(), 2);
    EXPECT_EQ(left[0].presetId, QStringLiteral("regular"));
    EXPECT_EQ(left[1].presetId, QStringLiteral("email"));
    EXPECT_TRUE(store->transcription(a.id).has_value());

    // Deleting the transcription takes its variations and nobody else's.
    ASSERT_TRUE(store->remove(a));
    EXPECT_FALSE(store->transcription(a.id).has_value());
    EXPECT_EQ(store->variationCount(), 1);
    EXPECT_EQ(store->variations(b).size(), 1);

    // A variation cannot point at a transcription that is not there.
    TranscriptionVariation orphan = makeVariation(QStringLiteral("regular"), QStringLiteral("z"));
    EXPECT_FALSE(store->addVariation(a, orphan));
    EXPECT_FALSE(store->lastError().isEmpty());
    EXPECT_EQ(store->variationCount(), 1);
}

TEST(DataStore, RowsWithoutValuesReadAsTheDeclaredDefaults) {
    StoreFile file;
    ASSERT_TRUE(file.open());
    {
        // Rows as an older writer or a hand edit might leave them: values missing or NULL.
        SQLite::Database db(file.path().toStdString(), SQLite::OPEN_READWRITE);
        db.exec("INSERT INTO RewritePreset DEFAULT VALUES");
        db.exec(
            "INSERT INTO RewritePreset (id, name, icon, category, useSystemTemplate) "
            "VALUES (NULL, NULL, NULL, NULL, NULL)");
        db.exec("INSERT INTO WordReplacement (originalText, isEnabled) VALUES ('a', NULL)");
        db.exec("INSERT INTO CustomRewritePreset DEFAULT VALUES");
        db.exec("INSERT INTO Transcription (id, text, audioDuration) VALUES (NULL, NULL, NULL)");
        db.exec("INSERT INTO TranscriptionVariation (presetId) VALUES (NULL)");
    }
    auto store = file.open();
    ASSERT_TRUE(store);
    const auto presets = store->rewritePresets();
    ASSERT_EQ(presets.size(), 2);
    for (const RewritePreset& p : presets) {
        EXPECT_EQ(p.name, QString());
        EXPECT_EQ(p.icon, QStringLiteral("✨"));
        EXPECT_EQ(p.category, QStringLiteral("Other"));
        EXPECT_TRUE(p.useSystemTemplate);
        EXPECT_TRUE(p.wrapInTranscriptTags);
        EXPECT_FALSE(p.isPredefined || p.isHidden || p.isFavorite || p.isEdited);
        EXPECT_EQ(p.sortOrder, 0);
        EXPECT_FALSE(p.id.isNull());
    }
    EXPECT_NE(presets[0].id, presets[1].id);
    // A missing identity is assigned once, so it reads the same every time.
    EXPECT_EQ(store->rewritePresets()[1].id, presets[1].id);
    EXPECT_TRUE(store->wordReplacements(true).size() == 1 && store->wordReplacements()[0].isEnabled);
    const auto legacy = store->customRewritePresets();
    ASSERT_EQ(legacy.size(), 1);
    EXPECT_EQ(legacy[0].icon, QStringLiteral("sparkles"));
    EXPECT_EQ(legacy[0].category, QStringLiteral("Other"));
    const auto t = store->transcriptions();
    ASSERT_EQ(t.size(), 1);
    EXPECT_EQ(t[0].text, QString());
    EXPECT_EQ(t[0].audioDuration, 0);
    EXPECT_FALSE(t[0].id.isNull());
    EXPECT_FALSE(t[0].transcriptionStatus.has_value());
}

TEST(DataStore, SearchTreatsWildcardsAsTextAndPagesNewestFirst) {
    auto store = DataStore::open(DataStore::inMemoryPath);
    ASSERT_TRUE(store);
    const QStringList texts{"100% sure", "100 percent", "snake_case name", "snakeXcase", "it's o'clock", "back\\slash"};
    qint64 ms = 1'000'000;
    for (const QString& s : texts) {
        Transcription t = makeTranscription(s, ms += 1000);
        ASSERT_TRUE(store->insert(t));
    }
    Transcription enhancedOnly = makeTranscription(QStringLiteral("plain"), 500);
    enhancedOnly.enhancedText = QStringLiteral("rewritten 50% off");
    ASSERT_TRUE(store->insert(enhancedOnly));

    auto texts_of = [&](const QString& search) {
        QStringList out;
        TranscriptionQuery q;
        q.searchText = search;
        for (const auto& t : store->transcriptions(q)) out << t.text;
        return out;
    };
    EXPECT_EQ(texts_of(QStringLiteral("0%")), (QStringList{"100% sure", "plain"}));
    EXPECT_EQ(texts_of(QStringLiteral("e_c")), (QStringList{"snake_case name"}));
    EXPECT_EQ(texts_of(QStringLiteral("O'CLOCK")), (QStringList{"it's o'clock"}));
    EXPECT_EQ(texts_of(QStringLiteral("k\\s")), (QStringList{"back\\slash"}));
    EXPECT_EQ(texts_of(QStringLiteral("') OR 1=1 --")), QStringList{});
    TranscriptionQuery count;
    count.searchText = QStringLiteral("100");
    EXPECT_EQ(store->transcriptionCount(count), 2);
    EXPECT_EQ(store->transcriptionCount(), 7);

    // Pages of three, newest first, with ties broken by insertion (newest insertion first).
    Transcription tie = makeTranscription(QStringLiteral("tie"), ms);
    ASSERT_TRUE(store->insert(tie));
    QStringList paged;
    for (int offset = 0; offset < 9; offset += 3) {
        TranscriptionQuery q;
        q.limit = 3;
        q.offset = offset;
        for (const auto& t : store->transcriptions(q)) paged << t.text;
    }
    EXPECT_EQ(paged, (QStringList{"tie", "back\\slash", "it's o'clock", "snakeXcase", "snake_case name", "100 percent",
                                  "100% sure", "plain"}));
    TranscriptionQuery old;
    old.before = QDateTime::fromMSecsSinceEpoch(1'002'500);
    old.newestFirst = false;
    QStringList older;
    for (const auto& t : store->transcriptions(old)) older << t.text;
    EXPECT_EQ(older, (QStringList{"plain", "100% sure", "100 percent"}));
}

TEST(DataStore, FailedBatchKeepsNothingAndSignalsAfterCommit) {
    auto store = DataStore::open(DataStore::inMemoryPath);
    ASSERT_TRUE(store);
    QSignalSpy transcriptions(store.get(), &DataStore::transcriptionsChanged);
    QSignalSpy variations(store.get(), &DataStore::variationsChanged);

    Transcription t = makeTranscription(QStringLiteral("kept"), 1);
    const bool ok = store->batch([&] {
        if (!store->insert(t)) return false;
        EXPECT_EQ(transcriptions.count(), 0);  // not yet committed
        TranscriptionVariation v = makeVariation(QStringLiteral("regular"), QStringLiteral("v"));
        return store->addVariation(t, v);
    });
    ASSERT_TRUE(ok);
    EXPECT_EQ(transcriptions.count(), 1);
    EXPECT_EQ(variations.count(), 1);

    Transcription lost = makeTranscription(QStringLiteral("lost"), 2);
    EXPECT_FALSE(store->batch([&] {
        EXPECT_TRUE(store->insert(lost));
        return false;
    }));
    EXPECT_EQ(store->transcriptionCount(), 1);
    EXPECT_EQ(transcriptions.count(), 1);

    Transcription never;  // never inserted: saving it is an error, not a silent no-op
    EXPECT_FALSE(store->save(never));
    EXPECT_FALSE(store->remove(never));
}

TEST(DataStore, OpenFailuresAreReportedAndLeaveTheFileAlone) {
    QTemporaryDir dir;
    const QString garbage = dir.filePath(QStringLiteral("default.store"));
    {
        QFile f(garbage);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    QString error;
    EXPECT_FALSE(DataStore::open(garbage, &error));
    EXPECT_FALSE(error.isEmpty());
    QFile f(garbage);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray(4096, 'x'));

    // A store written by a newer version is not touched either.
    const QString newer = dir.filePath(QStringLiteral("newer.store"));
    ASSERT_TRUE(DataStore::open(newer));
    {
        SQLite::Database db(newer.toStdString(), SQLite::OPEN_READWRITE);
        db.exec("UPDATE SchemaVersion SET version = '9.0.0'");
    }
    error.clear();
    EXPECT_FALSE(DataStore::open(newer, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("9.0.0"))) << error.toStdString();
}

// A read that fails is told apart from an empty answer, for lists, records and counts.
TEST(DataStore, FailedReadIsToldApartFromAnEmptyStore) {
    StoreFile file;
    auto store = file.open();
    EXPECT_TRUE(store->transcriptions().isEmpty());
    EXPECT_TRUE(store->rewritePresets().isEmpty());
    EXPECT_FALSE(store->lastReadFailed()) << "empty, and read";
    {
        SQLite::Database other(file.path().toStdString(), SQLite::OPEN_READWRITE);
        other.exec("ALTER TABLE Transcription RENAME TO Elsewhere; ALTER TABLE RewritePreset RENAME TO Aside;");
    }
    const std::function<void()> reads[] = {
        [&] { EXPECT_TRUE(store->transcriptions().isEmpty()); },
        [&] { EXPECT_FALSE(store->transcription(QUuid::createUuid())); },
        [&] { EXPECT_EQ(store->transcriptionCount(), 0); },
        [&] { EXPECT_FALSE(store->audioFileNames()); },
        [&] { EXPECT_TRUE(store->rewritePresets().isEmpty()); },
    };
    for (const auto& read : reads) {
        read();
        EXPECT_TRUE(store->lastReadFailed());
        EXPECT_FALSE(store->lastError().isEmpty());
        EXPECT_TRUE(store->wordReplacements().isEmpty());  // a table that is there
        EXPECT_FALSE(store->lastReadFailed()) << "each read answers for itself";
    }
}

// Reads keep their prepared statements between calls: each read of a page, a search
// page or a count answers for the store as it is then, after writes through the store,
// writes through another connection to the file (another process) and a schema change.
TEST(DataStore, ReadsAgainSeeEveryWriteBeforeThem) {
    StoreFile file;
    auto store = file.open();
    ASSERT_TRUE(store);
    const auto page = [&](const QString& search) {
        TranscriptionQuery q;
        q.searchText = search;
        q.withTextOnly = true;
        q.matchVariations = true;
        q.limit = 20;
        QStringList texts;
        for (const Transcription& t : store->transcriptions(q)) texts << t.text;
        EXPECT_FALSE(store->lastReadFailed()) << store->lastError().toStdString();
        return texts;
    };
    const auto count = [&](const QString& search) {
        TranscriptionQuery q;
        q.searchText = search;
        return store->transcriptionCount(q);
    };
    Transcription first = makeTranscription(QStringLiteral("apple pie"), 1'000);
    ASSERT_TRUE(store->insert(first));
    // Each search length takes another plan (below the index, through it).
    for (const QString& search : {QString(), QStringLiteral("pi"), QStringLiteral("apple")}) {
        SCOPED_TRACE(search.toStdString());
        EXPECT_EQ(page(search), QStringList{QStringLiteral("apple pie")});
        Transcription second = makeTranscription(QStringLiteral("apple pip"), 2'000);
        ASSERT_TRUE(store->insert(second));
        EXPECT_EQ(page(search), (QStringList{QStringLiteral("apple pip"), QStringLiteral("apple pie")}));
        EXPECT_EQ(count(search), 2);
        second.text = QStringLiteral("banana");
        ASSERT_TRUE(store->save(second));
        EXPECT_EQ(page(search).size(), search.isEmpty() ? 2 : 1);
        ASSERT_TRUE(store->remove(second));
        EXPECT_EQ(page(search), QStringList{QStringLiteral("apple pie")});
        EXPECT_EQ(count(search), 1);
    }
    TranscriptionVariation v = makeVariation(QStringLiteral("email"), QStringLiteral("zanzibar trip"));
    EXPECT_TRUE(page(QStringLiteral("zanzibar")).isEmpty());
    ASSERT_TRUE(store->addVariation(first, v));
    EXPECT_EQ(page(QStringLiteral("zanzibar")), QStringList{QStringLiteral("apple pie")});

    {
        SQLite::Database other(file.path().toStdString(), SQLite::OPEN_READWRITE);
        other.exec("DELETE FROM Transcription");
    }
    EXPECT_TRUE(page({}).isEmpty());
    EXPECT_TRUE(page(QStringLiteral("apple")).isEmpty());
    EXPECT_EQ(count({}), 0);
    {
        SQLite::Database other(file.path().toStdString(), SQLite::OPEN_READWRITE);
        other.exec("CREATE INDEX TranscriptionByStatus ON Transcription (transcriptionStatus)");
    }
    Transcription third = makeTranscription(QStringLiteral("apple tart"), 3'000);
    ASSERT_TRUE(store->insert(third));
    EXPECT_EQ(page(QStringLiteral("apple")), QStringList{QStringLiteral("apple tart")});
    EXPECT_EQ(count(QStringLiteral("tart")), 1);

    // A kept statement whose table went away fails its read, and says so.
    EXPECT_EQ(page(QStringLiteral("apple")).size(), 1);
    {
        SQLite::Database other(file.path().toStdString(), SQLite::OPEN_READWRITE);
        other.exec("ALTER TABLE Transcription RENAME TO Elsewhere");
    }
    TranscriptionQuery search;
    search.searchText = QStringLiteral("apple");
    search.limit = 20;
    EXPECT_TRUE(store->transcriptions(search).isEmpty());
    EXPECT_TRUE(store->lastReadFailed());
}

TEST(DataStore, TranscriptionTravelsAsVariant) {
    Transcription t = makeTranscription(QStringLiteral("payload"), 5);
    const QVariant v = QVariant::fromValue(t);
    ASSERT_TRUE(v.canConvert<Transcription>());
    EXPECT_EQ(v.value<Transcription>().id, t.id);
    EXPECT_EQ(v.value<Transcription>().text, QStringLiteral("payload"));
}
