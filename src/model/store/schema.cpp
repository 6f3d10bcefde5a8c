#include "model/store/schema.h"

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

struct Migration {
    const char* version;
    std::function<void(SQLite::Database&)> apply;
};

// Every schema change is a new entry at the end; an entry never changes once shipped.
const std::vector<Migration>& migrations() {
    static const std::vector<Migration> list{
        {"1.0.0", createVersion1},
        {"1.1.0", addEnhancementError},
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
