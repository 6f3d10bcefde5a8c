#include "model/store/schema.h"

#include "model/store/search_folding.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <functional>
#include <stdexcept>
#include <vector>

namespace quillsong::detail {

namespace {

// A random UUID in canonical upper-case text, as a column default.
constexpr const char* kUuidDefault =
    "(upper(hex(randomblob(4))) || '-' || upper(hex(randomblob(2))) || '-4' || "
    "substr(upper(hex(randomblob(2))), 2) || '-' || substr('89AB', 1 + (abs(random()) % 4), 1) || "
    "substr(upper(hex(randomblob(2))), 2) || '-' || upper(hex(randomblob(6))))";
// Now, in milliseconds since the epoch, as a column default.
constexpr const char* kNowDefault = "(CAST((julianday('now') - 2440587.5) * 86400000 AS INTEGER))";

QString fill(QString sql) {
    return sql.replace(QLatin1String("$UUID"), QLatin1String(kUuidDefault))
        .replace(QLatin1String("$NOW"), QLatin1String(kNowDefault));
}

void createVersion1(SQLite::Database& db) {
    const char* statements[] = {
        R"sql(CREATE TABLE Transcription (
            pk INTEGER PRIMARY KEY,
            id TEXT DEFAULT $UUID,
            text TEXT DEFAULT '',
            enhancedText TEXT,
            timestamp INTEGER DEFAULT $NOW,
            audioDuration REAL DEFAULT 0,
            audioFileName TEXT,
            transcriptionModelName TEXT,
            transcriptionProviderName TEXT,
            aiEnhancementModelName TEXT,
            aiProviderName TEXT,
            promptName TEXT,
            transcriptionDuration REAL,
            enhancementDuration REAL,
            aiRequestSystemMessage TEXT,
            aiRequestUserMessage TEXT,
            powerModeName TEXT,
            powerModeEmoji TEXT,
            powerModeId TEXT,
            transcriptionStatus TEXT))sql",
        R"sql(CREATE TABLE VocabularyWord (
            pk INTEGER PRIMARY KEY,
            word TEXT DEFAULT '',
            dateAdded INTEGER DEFAULT $NOW))sql",
        R"sql(CREATE TABLE WordReplacement (
            pk INTEGER PRIMARY KEY,
            originalText TEXT DEFAULT '',
            replacementText TEXT DEFAULT '',
            dateAdded INTEGER DEFAULT $NOW,
            isEnabled INTEGER DEFAULT 1))sql",
        R"sql(CREATE TABLE TranscriptionVariation (
            pk INTEGER PRIMARY KEY,
            id TEXT DEFAULT $UUID,
            presetId TEXT DEFAULT '',
            presetDisplayName TEXT DEFAULT '',
            text TEXT DEFAULT '',
            createdAt INTEGER DEFAULT $NOW,
            aiModelName TEXT,
            aiProviderName TEXT,
            processingDuration REAL,
            aiRequestSystemMessage TEXT,
            aiRequestUserMessage TEXT,
            transcription INTEGER REFERENCES Transcription(pk) ON DELETE CASCADE))sql",
        R"sql(CREATE TABLE CustomRewritePreset (
            pk INTEGER PRIMARY KEY,
            id TEXT DEFAULT $UUID,
            name TEXT DEFAULT '',
            icon TEXT DEFAULT 'sparkles',
            category TEXT DEFAULT 'Other',
            systemPrompt TEXT DEFAULT '',
            sortOrder INTEGER DEFAULT 0,
            createdAt INTEGER DEFAULT $NOW))sql",
        R"sql(CREATE TABLE RewritePreset (
            pk INTEGER PRIMARY KEY,
            id TEXT DEFAULT $UUID,
            name TEXT DEFAULT '',
            icon TEXT DEFAULT '✨',
            category TEXT DEFAULT 'Other',
            systemPrompt TEXT DEFAULT '',
            isPredefined INTEGER DEFAULT 0,
            sortOrder INTEGER DEFAULT 0,
            createdAt INTEGER DEFAULT $NOW,
            isHidden INTEGER DEFAULT 0,
            isFavorite INTEGER DEFAULT 0,
            useSystemTemplate INTEGER DEFAULT 1,
            wrapInTranscriptTags INTEGER DEFAULT 1,
            presetDescription TEXT DEFAULT '',
            isEdited INTEGER DEFAULT 0))sql",
        // For history paging and the cascade; they change no behaviour.
        "CREATE INDEX TranscriptionByTimestamp ON Transcription(timestamp, pk)",
        "CREATE INDEX VariationByTranscription ON TranscriptionVariation(transcription)",
    };
    for (const char* sql : statements) db.exec(fill(QString::fromUtf8(sql)).toStdString());
}

// Why a dictation's AI rewrite failed, kept apart from the rewritten text.
void addEnhancementError(SQLite::Database& db) {
    db.exec("ALTER TABLE Transcription ADD COLUMN enhancementError TEXT");
}

// Search compares folded texts (see foldForSearch): each searchable text gets a folded
// copy, written with the record, and a trigram index over the copies finds the rows
// that can contain a search text without reading every row.
void addSearchFolding(SQLite::Database& db) {
    db.exec("ALTER TABLE Transcription ADD COLUMN textFolded TEXT");
    db.exec("ALTER TABLE Transcription ADD COLUMN enhancedTextFolded TEXT");
    db.exec("ALTER TABLE TranscriptionVariation ADD COLUMN textFolded TEXT");
    {
        SQLite::Statement rows(db, "SELECT pk, text, enhancedText FROM Transcription");
        SQLite::Statement update(db, "UPDATE Transcription SET textFolded = ?, enhancedTextFolded = ? WHERE pk = ?");
        while (rows.executeStep()) {
            update.bind(1, foldForSearch(QString::fromStdString(rows.getColumn(1).getString())).toStdString());
            if (rows.getColumn(2).isNull()) update.bind(2);
            else update.bind(2, foldForSearch(QString::fromStdString(rows.getColumn(2).getString())).toStdString());
            update.bind(3, rows.getColumn(0).getInt64());
            update.exec();
            update.reset();
        }
    }
    {
        SQLite::Statement rows(db, "SELECT pk, text FROM TranscriptionVariation");
        SQLite::Statement update(db, "UPDATE TranscriptionVariation SET textFolded = ? WHERE pk = ?");
        while (rows.executeStep()) {
            update.bind(1, foldForSearch(QString::fromStdString(rows.getColumn(1).getString())).toStdString());
            update.bind(2, rows.getColumn(0).getInt64());
            update.exec();
            update.reset();
        }
    }
    const char* statements[] = {
        "CREATE VIRTUAL TABLE TranscriptionSearch USING fts5(textFolded, enhancedTextFolded, "
        "content='Transcription', content_rowid='pk', tokenize='trigram case_sensitive 1')",
        "CREATE VIRTUAL TABLE VariationSearch USING fts5(textFolded, "
        "content='TranscriptionVariation', content_rowid='pk', tokenize='trigram case_sensitive 1')",
        "INSERT INTO TranscriptionSearch(TranscriptionSearch) VALUES ('rebuild')",
        "INSERT INTO VariationSearch(VariationSearch) VALUES ('rebuild')",
        R"sql(CREATE TRIGGER TranscriptionSearchInsert AFTER INSERT ON Transcription BEGIN
            INSERT INTO TranscriptionSearch(rowid, textFolded, enhancedTextFolded)
            VALUES (new.pk, new.textFolded, new.enhancedTextFolded);
        END)sql",
        R"sql(CREATE TRIGGER TranscriptionSearchDelete AFTER DELETE ON Transcription BEGIN
            INSERT INTO TranscriptionSearch(TranscriptionSearch, rowid, textFolded, enhancedTextFolded)
            VALUES ('delete', old.pk, old.textFolded, old.enhancedTextFolded);
        END)sql",
        R"sql(CREATE TRIGGER TranscriptionSearchUpdate AFTER UPDATE OF textFolded, enhancedTextFolded ON Transcription
        WHEN old.textFolded IS NOT new.textFolded OR old.enhancedTextFolded IS NOT new.enhancedTextFolded BEGIN
            INSERT INTO TranscriptionSearch(TranscriptionSearch, rowid, textFolded, enhancedTextFolded)
            VALUES ('delete', old.pk, old.textFolded, old.enhancedTextFolded);
            INSERT INTO TranscriptionSearch(rowid, textFolded, enhancedTextFolded)
            VALUES (new.pk, new.textFolded, new.enhancedTextFolded);
        END)sql",
        R"sql(CREATE TRIGGER VariationSearchInsert AFTER INSERT ON TranscriptionVariation BEGIN
            INSERT INTO VariationSearch(rowid, textFolded) VALUES (new.pk, new.textFolded);
        END)sql",
        R"sql(CREATE TRIGGER VariationSearchDelete AFTER DELETE ON TranscriptionVariation BEGIN
            INSERT INTO VariationSearch(VariationSearch, rowid, textFolded) VALUES ('delete', old.pk, old.textFolded);
        END)sql",
        R"sql(CREATE TRIGGER VariationSearchUpdate AFTER UPDATE OF textFolded ON TranscriptionVariation
        WHEN old.textFolded IS NOT new.textFolded BEGIN
            INSERT INTO VariationSearch(VariationSearch, rowid, textFolded) VALUES ('delete', old.pk, old.textFolded);
            INSERT INTO VariationSearch(rowid, textFolded) VALUES (new.pk, new.textFolded);
        END)sql",
    };
    for (const char* sql : statements) db.exec(sql);
}

struct Migration {
    const char* version;
    std::function<void(SQLite::Database&)> apply;
};

// Every schema change is a new entry at the end; an entry never changes once shipped.
const std::vector<Migration>& migrations() {
    static const std::vector<Migration> list{
        {"1.0.0", createVersion1},
        {"1.1.0", addEnhancementError},
        {"1.2.0", addSearchFolding},
    };
    return list;
}

bool tableExists(SQLite::Database& db, const char* name) {
    SQLite::Statement q(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    q.bind(1, name);
    return q.executeStep();
}

// Rows whose identity text is missing get one now, so it stays the same on every read.
void repairMissingIds(SQLite::Database& db) {
    for (const char* table : {"Transcription", "TranscriptionVariation", "CustomRewritePreset", "RewritePreset"}) {
        db.exec(QStringLiteral("UPDATE %1 SET id = %2 WHERE id IS NULL")
                    .arg(QLatin1String(table), QLatin1String(kUuidDefault))
                    .toStdString());
    }
}

}  // namespace

QStringList knownSchemaVersions() {
    QStringList versions;
    for (const auto& m : migrations()) versions.append(QString::fromLatin1(m.version));
    return versions;
}

QString storedSchemaVersion(SQLite::Database& db) {
    if (!tableExists(db, "SchemaVersion")) return {};
    SQLite::Statement q(db, "SELECT version FROM SchemaVersion LIMIT 1");
    if (!q.executeStep()) return {};
    return QString::fromStdString(q.getColumn(0).getString());
}

void migrateStore(SQLite::Database& db) {
    const QStringList versions = knownSchemaVersions();
    qsizetype done = -1;
    if (tableExists(db, "SchemaVersion")) {
        const QString stored = storedSchemaVersion(db);
        done = versions.indexOf(stored);
        if (done < 0)
            throw std::runtime_error(
                QStringLiteral("the store has schema version \"%1\", which this version cannot read")
                    .arg(stored)
                    .toStdString());
    } else {
        SQLite::Statement q(db,
                            "SELECT count(*) FROM sqlite_master WHERE type = 'table' "
                            "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
        q.executeStep();
        if (q.getColumn(0).getInt64() > 0)
            throw std::runtime_error("the database holds tables but no schema version; it is not a Quillsong store");
    }
    const auto& list = migrations();
    for (size_t i = static_cast<size_t>(done + 1); i < list.size(); ++i) {
        SQLite::Transaction transaction(db);
        list[i].apply(db);
        db.exec("CREATE TABLE IF NOT EXISTS SchemaVersion (version TEXT NOT NULL)");
        db.exec("DELETE FROM SchemaVersion");
        SQLite::Statement q(db, "INSERT INTO SchemaVersion (version) VALUES (?)");
        q.bind(1, list[i].version);
        q.exec();
        transaction.commit();
    }
    SQLite::Transaction transaction(db);
    repairMissingIds(db);
    transaction.commit();
}

}  // namespace quillsong::detail
