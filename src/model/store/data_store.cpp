#include "model/store/data_store.h"
#include "model/store/wal_checkpointer.h"

#include "model/store/schema.h"
#include "model/store/search_folding.h"
#include "platform/log/log.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <QDir>
#include <QFileInfo>

#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>

namespace quillsong {

const QString DataStore::inMemoryPath = QStringLiteral(":memory:");
const QString DataStore::currentSchemaVersion = QStringLiteral("1.2.0");

namespace {

const Log& storeLog() {
    static const Log log("DataStore");
    return log;
}

enum ChangedType {
    kTranscriptions = 1 << 0,
    kVariations = 1 << 1,
    kVocabulary = 1 << 2,
    kReplacements = 1 << 3,
    kPresets = 1 << 4,
    kLegacyPresets = 1 << 5,
};

// Binds values in column order.
class Binder {
public:
    explicit Binder(SQLite::Statement& q) : m_q(q) {}
    Binder& operator<<(const QString& v) {
        m_q.bind(++m_i, v.toStdString());
        return *this;
    }
    Binder& operator<<(const std::optional<QString>& v) {
        if (v) return *this << *v;
        m_q.bind(++m_i);
        return *this;
    }
    Binder& operator<<(const QUuid& v) { return *this << canonicalUuidText(v); }
    Binder& operator<<(const QDateTime& v) {
        m_q.bind(++m_i, static_cast<int64_t>(v.toMSecsSinceEpoch()));
        return *this;
    }
    Binder& operator<<(double v) {
        m_q.bind(++m_i, v);
        return *this;
    }
    Binder& operator<<(const std::optional<double>& v) {
        if (v) return *this << *v;
        m_q.bind(++m_i);
        return *this;
    }
    Binder& operator<<(qint64 v) {
        m_q.bind(++m_i, static_cast<int64_t>(v));
        return *this;
    }
    Binder& operator<<(bool v) { return *this << qint64(v ? 1 : 0); }
    Binder& operator<<(const PersistentId& v) {
        if (v) return *this << *v;
        m_q.bind(++m_i);
        return *this;
    }
    Binder& operator<<(const QVariant& v) {
        switch (v.typeId()) {
        case QMetaType::LongLong:
        case QMetaType::Int: return *this << v.toLongLong();
        case QMetaType::Double: return *this << v.toDouble();
        default: return *this << v.toString();
        }
    }
    int count() const { return m_i; }

private:
    SQLite::Statement& m_q;
    int m_i = 0;
};

std::optional<QString> foldedOrNone(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    return foldForSearch(*text);
}

// Reads columns in order; a NULL column gives the declared default.
class Reader {
public:
    explicit Reader(SQLite::Statement& q) : m_q(q) {}
    qint64 rowId() { return m_q.getColumn(m_i++).getInt64(); }
    QString text(const QString& fallback = {}) {
        auto c = m_q.getColumn(m_i++);
        return c.isNull() ? fallback : QString::fromStdString(c.getString());
    }
    std::optional<QString> optionalText() {
        auto c = m_q.getColumn(m_i++);
        if (c.isNull()) return std::nullopt;
        return QString::fromStdString(c.getString());
    }
    QUuid uuid() {
        auto c = m_q.getColumn(m_i++);
        const QUuid id = c.isNull() ? QUuid() : QUuid::fromString(QString::fromStdString(c.getString()));
        return id.isNull() ? QUuid::createUuid() : id;
    }
    QDateTime date() {
        auto c = m_q.getColumn(m_i++);
        return c.isNull() ? QDateTime::currentDateTime() : QDateTime::fromMSecsSinceEpoch(c.getInt64());
    }
    double real(double fallback = 0) {
        auto c = m_q.getColumn(m_i++);
        return c.isNull() ? fallback : c.getDouble();
    }
    std::optional<double> optionalReal() {
        auto c = m_q.getColumn(m_i++);
        if (c.isNull()) return std::nullopt;
        return c.getDouble();
    }
    qint64 integer(qint64 fallback = 0) {
        auto c = m_q.getColumn(m_i++);
        return c.isNull() ? fallback : c.getInt64();
    }
    PersistentId optionalInteger() {
        auto c = m_q.getColumn(m_i++);
        if (c.isNull()) return std::nullopt;
        return c.getInt64();
    }
    bool boolean(bool fallback) {
        auto c = m_q.getColumn(m_i++);
        return c.isNull() ? fallback : c.getInt64() != 0;
    }

private:
    SQLite::Statement& m_q;
    int m_i = 0;
};

}  // namespace

// The prepared statements of the reads, by their SQL, used again with new values bound:
// preparing a page's statements costs about as much as running them. A statement is
// lent out while it runs (a read inside another read of the same SQL prepares its own)
// and comes back reset, so that it holds no read transaction open between reads and its
// next run sees every commit before it, from this connection or another. SQLite
// prepares a kept statement again by itself when the schema has changed since.
class StoreStatementCache {
public:
    explicit StoreStatementCache(SQLite::Database& db) : m_db(db) {}

    class Lease {
    public:
        Lease(StoreStatementCache& cache, std::string sql, std::unique_ptr<SQLite::Statement> statement)
            : m_cache(cache), m_sql(std::move(sql)), m_statement(std::move(statement)) {}
        ~Lease() { m_cache.giveBack(std::move(m_sql), std::move(m_statement)); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        SQLite::Statement& operator*() const { return *m_statement; }
        SQLite::Statement* operator->() const { return m_statement.get(); }

    private:
        StoreStatementCache& m_cache;
        std::string m_sql;
        std::unique_ptr<SQLite::Statement> m_statement;
    };

    // Throws as preparing the statement would.
    Lease take(std::string sql) {
        std::unique_ptr<SQLite::Statement> statement;
        if (const auto found = m_idle.find(sql); found != m_idle.end()) {
            statement = std::move(found->second);
            m_idle.erase(found);
        } else {
            statement = std::make_unique<SQLite::Statement>(m_db, sql);
        }
        return Lease(*this, std::move(sql), std::move(statement));
    }

private:
    // The shapes of query the store asks are few; past this many something varies that
    // should not, and they all go.
    static constexpr std::size_t kKeptStatements = 64;

    void giveBack(std::string sql, std::unique_ptr<SQLite::Statement> statement) noexcept {
        // A statement whose last run failed is let go rather than trusted again.
        if (statement->tryReset() != SQLite::OK) return;
        try {
            statement->clearBindings();
            if (m_idle.size() >= kKeptStatements) m_idle.clear();
            m_idle.try_emplace(std::move(sql), std::move(statement));
        } catch (const std::exception&) {
            // Not kept: prepared again next time.
        }
    }

    SQLite::Database& m_db;
    std::unordered_map<std::string, std::unique_ptr<SQLite::Statement>> m_idle;
};

// How each record type maps to its table: the columns after `pk`, in schema order.
template <class R>
struct StoreTable;

template <>
struct StoreTable<Transcription> {
    static constexpr const char* name = "Transcription";
    static constexpr int changed = kTranscriptions;
    static constexpr const char* columns =
        "id, text, enhancedText, timestamp, audioDuration, audioFileName, transcriptionModelName, "
        "transcriptionProviderName, aiEnhancementModelName, aiProviderName, promptName, "
        "transcriptionDuration, enhancementDuration, aiRequestSystemMessage, aiRequestUserMessage, "
        "powerModeName, powerModeEmoji, powerModeId, transcriptionStatus, enhancementError";
    static void bind(Binder& b, const Transcription& r) {
        b << r.id << r.text << r.enhancedText << r.timestamp << r.audioDuration << r.audioFileName
          << r.transcriptionModelName << r.transcriptionProviderName << r.aiEnhancementModelName << r.aiProviderName
          << r.promptName << r.transcriptionDuration << r.enhancementDuration << r.aiRequestSystemMessage
          << r.aiRequestUserMessage << r.powerModeName << r.powerModeEmoji << r.powerModeId << r.transcriptionStatus
          << r.enhancementError;
    }
    // Written with the record, never read back: the folded texts that search compares.
    static constexpr const char* derived = "textFolded, enhancedTextFolded";
    static void bindDerived(Binder& b, const Transcription& r) {
        b << foldForSearch(r.text) << foldedOrNone(r.enhancedText);
    }
    static Transcription read(Reader& c) {
        Transcription r;
        r.persistentId = c.rowId();
        r.id = c.uuid();
        r.text = c.text();
        r.enhancedText = c.optionalText();
        r.timestamp = c.date();
        r.audioDuration = c.real(0);
        r.audioFileName = c.optionalText();
        r.transcriptionModelName = c.optionalText();
        r.transcriptionProviderName = c.optionalText();
        r.aiEnhancementModelName = c.optionalText();
        r.aiProviderName = c.optionalText();
        r.promptName = c.optionalText();
        r.transcriptionDuration = c.optionalReal();
        r.enhancementDuration = c.optionalReal();
        r.aiRequestSystemMessage = c.optionalText();
        r.aiRequestUserMessage = c.optionalText();
        r.powerModeName = c.optionalText();
        r.powerModeEmoji = c.optionalText();
        r.powerModeId = c.optionalText();
        r.transcriptionStatus = c.optionalText();
        r.enhancementError = c.optionalText();
        return r;
    }
};

template <>
struct StoreTable<TranscriptionVariation> {
    static constexpr const char* name = "TranscriptionVariation";
    static constexpr int changed = kVariations;
    static constexpr const char* columns =
        "id, presetId, presetDisplayName, text, createdAt, aiModelName, aiProviderName, "
        "processingDuration, aiRequestSystemMessage, aiRequestUserMessage, transcription";
    static void bind(Binder& b, const TranscriptionVariation& r) {
        b << r.id << r.presetId << r.presetDisplayName << r.text << r.createdAt << r.aiModelName << r.aiProviderName
          << r.processingDuration << r.aiRequestSystemMessage << r.aiRequestUserMessage << r.transcription;
    }
    static constexpr const char* derived = "textFolded";
    static void bindDerived(Binder& b, const TranscriptionVariation& r) { b << foldForSearch(r.text); }
    static TranscriptionVariation read(Reader& c) {
        TranscriptionVariation r;
        r.persistentId = c.rowId();
        r.id = c.uuid();
        r.presetId = c.text();
        r.presetDisplayName = c.text();
        r.text = c.text();
        r.createdAt = c.date();
        r.aiModelName = c.optionalText();
        r.aiProviderName = c.optionalText();
        r.processingDuration = c.optionalReal();
        r.aiRequestSystemMessage = c.optionalText();
        r.aiRequestUserMessage = c.optionalText();
        r.transcription = c.optionalInteger();
        return r;
    }
};

template <>
struct StoreTable<VocabularyWord> {
    static constexpr const char* name = "VocabularyWord";
    static constexpr int changed = kVocabulary;
    static constexpr const char* columns = "word, dateAdded";
    static void bind(Binder& b, const VocabularyWord& r) { b << r.word << r.dateAdded; }
    static VocabularyWord read(Reader& c) {
        VocabularyWord r;
        r.persistentId = c.rowId();
        r.word = c.text();
        r.dateAdded = c.date();
        return r;
    }
};

template <>
struct StoreTable<WordReplacement> {
    static constexpr const char* name = "WordReplacement";
    static constexpr int changed = kReplacements;
    static constexpr const char* columns = "originalText, replacementText, dateAdded, isEnabled";
    static void bind(Binder& b, const WordReplacement& r) {
        b << r.originalText << r.replacementText << r.dateAdded << r.isEnabled;
    }
    static WordReplacement read(Reader& c) {
        WordReplacement r;
        r.persistentId = c.rowId();
        r.originalText = c.text();
        r.replacementText = c.text();
        r.dateAdded = c.date();
        r.isEnabled = c.boolean(true);
        return r;
    }
};

template <>
struct StoreTable<RewritePreset> {
    static constexpr const char* name = "RewritePreset";
    static constexpr int changed = kPresets;
    static constexpr const char* columns =
        "id, name, icon, category, systemPrompt, isPredefined, sortOrder, createdAt, isHidden, "
        "isFavorite, useSystemTemplate, wrapInTranscriptTags, presetDescription, isEdited";
    static void bind(Binder& b, const RewritePreset& r) {
        b << r.id << r.name << r.icon << r.category << r.systemPrompt << r.isPredefined << r.sortOrder << r.createdAt
          << r.isHidden << r.isFavorite << r.useSystemTemplate << r.wrapInTranscriptTags << r.presetDescription
          << r.isEdited;
    }
    static RewritePreset read(Reader& c) {
        const RewritePreset defaults;
        RewritePreset r;
        r.persistentId = c.rowId();
        r.id = c.uuid();
        r.name = c.text();
        r.icon = c.text(defaults.icon);
        r.category = c.text(defaults.category);
        r.systemPrompt = c.text();
        r.isPredefined = c.boolean(false);
        r.sortOrder = c.integer(0);
        r.createdAt = c.date();
        r.isHidden = c.boolean(false);
        r.isFavorite = c.boolean(false);
        r.useSystemTemplate = c.boolean(true);
        r.wrapInTranscriptTags = c.boolean(true);
        r.presetDescription = c.text();
        r.isEdited = c.boolean(false);
        return r;
    }
};

template <>
struct StoreTable<CustomRewritePreset> {
    static constexpr const char* name = "CustomRewritePreset";
    static constexpr int changed = kLegacyPresets;
    static constexpr const char* columns = "id, name, icon, category, systemPrompt, sortOrder, createdAt";
    static void bind(Binder& b, const CustomRewritePreset& r) {
        b << r.id << r.name << r.icon << r.category << r.systemPrompt << r.sortOrder << r.createdAt;
    }
    static CustomRewritePreset read(Reader& c) {
        const CustomRewritePreset defaults;
        CustomRewritePreset r;
        r.persistentId = c.rowId();
        r.id = c.uuid();
        r.name = c.text();
        r.icon = c.text(defaults.icon);
        r.category = c.text(defaults.category);
        r.systemPrompt = c.text();
        r.sortOrder = c.integer(0);
        r.createdAt = c.date();
        return r;
    }
};

std::unique_ptr<DataStore> DataStore::open(const QString& path, QString* error) {
    try {
        if (path != inMemoryPath) {
            const QFileInfo info(path);
            if (!QDir().mkpath(info.absolutePath()))
                throw std::runtime_error("cannot create the folder " + info.absolutePath().toStdString());
        }
        auto db = std::make_unique<SQLite::Database>(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db->setBusyTimeout(2000);
        db->exec("PRAGMA foreign_keys = ON");
        // A store this version cannot read is refused before anything is written to it.
        if (const QString stored = detail::storedSchemaVersion(*db);
            !stored.isEmpty() && !detail::knownSchemaVersions().contains(stored))
            throw std::runtime_error(
                QStringLiteral("the store has schema version \"%1\", which this version cannot read")
                    .arg(stored)
                    .toStdString());
        if (path != inMemoryPath) {
            SQLite::Statement wal(*db, "PRAGMA journal_mode = WAL");
            wal.executeStep();
            // In WAL mode a crash of the application loses no commit; the sync that
            // keeps them over a crash of the system runs on the checkpointer's thread.
            db->exec("PRAGMA synchronous = NORMAL");
        }
        detail::migrateStore(*db);
        // What the migrations wrote goes into the main file; the log starts empty.
        if (path != inMemoryPath) db->exec("PRAGMA wal_checkpoint(TRUNCATE)");
        return std::unique_ptr<DataStore>(new DataStore(std::move(db), path));
    } catch (const std::exception& e) {
        const QString message =
            QStringLiteral("The store at %1 cannot be opened: %2").arg(path, QString::fromUtf8(e.what()));
        storeLog().error(message);
        if (error) *error = message;
        return nullptr;
    }
}

namespace {
// A file store commits into its write-ahead log without waiting for the disk; its
// checkpointer copies the log into the file, synced, within a moment of each write.
// Stores live on the main thread, and so does this table.
std::unordered_map<const DataStore*, std::unique_ptr<WalCheckpointer>>& checkpointers() {
    static std::unordered_map<const DataStore*, std::unique_ptr<WalCheckpointer>> table;
    return table;
}
}  // namespace

DataStore::DataStore(std::unique_ptr<SQLite::Database> db, const QString& path)
    : m_db(std::move(db)), m_statements(std::make_unique<StoreStatementCache>(*m_db)), m_path(path) {
    if (path != inMemoryPath) checkpointers()[this] = std::make_unique<WalCheckpointer>(path);
}

DataStore::~DataStore() {
    checkpointers().erase(this);  // before the connection, whose close copies the rest of the log
}

QString DataStore::schemaVersion() const { return detail::storedSchemaVersion(*m_db); }

namespace {
struct SearchIndex {
    const char* name;
    const char* content;  // the table it indexes, keyed by pk
    const char* columns;
    const char* probeValues;  // one per indexed column
};
constexpr SearchIndex kSearchIndexes[] = {
    {"TranscriptionSearch", "Transcription", "textFolded, enhancedTextFolded", "'search index probe', NULL"},
    {"VariationSearch", "TranscriptionVariation", "textFolded", "'search index probe'"},
};

// SQLite's own check, then a write the index must take, rolled back: a damaged log
// replayed into the file can leave the index's bookkeeping older than its segments,
// which the check does not see and the next write trips over.
bool searchIndexMatches(SQLite::Database& db, const SearchIndex& index, QString* why) {
    const std::string name = index.name;
    const std::string rowId = std::string("(SELECT coalesce(max(pk), 0) + 1 FROM ") + index.content + ")";
    const std::string values = rowId + ", " + index.probeValues + ")";
    db.exec("SAVEPOINT searchProbe");
    bool ok = true;
    try {
        db.exec("INSERT INTO " + name + "(" + name + ") VALUES ('integrity-check')");
        // Releasing a nested savepoint makes the index write out what it holds.
        db.exec("INSERT INTO " + name + "(rowid, " + index.columns + ") VALUES (" + values);
        db.exec("SAVEPOINT searchProbeFlush; RELEASE searchProbeFlush");
        db.exec("INSERT INTO " + name + "(" + name + ", rowid, " + index.columns + ") VALUES ('delete', " + values);
        db.exec("SAVEPOINT searchProbeFlush; RELEASE searchProbeFlush");
    } catch (const std::exception& e) {
        *why = QString::fromUtf8(e.what());
        ok = false;
    }
    db.exec("ROLLBACK TO searchProbe; RELEASE searchProbe");
    return ok;
}
}  // namespace

bool DataStore::repairSearchIndexes() {
    if (m_depth > 0) return false;
    bool rebuilt = false;
    for (const SearchIndex& index : kSearchIndexes) {
        try {
            QString why;
            if (searchIndexMatches(*m_db, index, &why)) continue;
            const std::string name = index.name;
            m_db->exec("INSERT INTO " + name + "(" + name + ") VALUES ('rebuild')");
            storeLog().error(QStringLiteral("The search index %1 did not match the history (%2); it was rebuilt")
                                 .arg(QLatin1String(index.name), why));
            rebuilt = true;
        } catch (const std::exception& e) {
            storeLog().error(QStringLiteral("The search index %1 could not be rebuilt: %2")
                                 .arg(QLatin1String(index.name), QString::fromUtf8(e.what())));
        }
    }
    m_searchIndexSuspect = false;
    if (rebuilt && m_path != inMemoryPath)
        if (const auto found = checkpointers().find(this); found != checkpointers().end())
            found->second->requestCheckpoint();
    return rebuilt;
}

bool DataStore::write(const std::function<void()>& body, int changedTypes) {
    std::string savepoint = std::to_string(++m_savepointSerial);
    savepoint.insert(savepoint.begin(), 'w');  // not "w" + ...: GCC 12 warns falsely on that form
    try {
        m_db->exec("SAVEPOINT " + savepoint);
    } catch (const std::exception& e) {
        m_lastError = QString::fromUtf8(e.what());
        return false;
    }
    ++m_depth;
    bool ok = true;
    try {
        body();
        m_db->exec("RELEASE " + savepoint);
    } catch (const SQLite::Exception& e) {
        ok = false;
        m_lastError = QString::fromUtf8(e.what());
        const int code = e.getErrorCode() & 0xff;
        if (code == SQLITE_CONSTRAINT || code == SQLITE_CORRUPT) m_searchIndexSuspect = true;
        rollBack(savepoint);
    } catch (const std::exception& e) {
        ok = false;
        m_lastError = QString::fromUtf8(e.what());
        rollBack(savepoint);
    }
    --m_depth;
    if (!ok && m_depth == 0 && m_searchIndexSuspect && !m_retryingWrite) {
        // A damaged full-text index fails every write that touches it: rebuilt, the
        // write is tried once more.
        const QString failure = m_lastError;
        if (repairSearchIndexes()) {
            m_retryingWrite = true;
            const bool retried = write(body, changedTypes);
            m_retryingWrite = false;
            return retried;
        }
        m_lastError = failure;
    }
    if (m_depth == 0) m_searchIndexSuspect = false;
    if (ok) m_pendingSignals |= changedTypes;
    if (m_depth == 0) {
        const int pending = m_pendingSignals;
        m_pendingSignals = 0;
        if (ok && m_path != inMemoryPath)
            if (const auto found = checkpointers().find(this); found != checkpointers().end())
                found->second->requestCheckpoint();
        if (ok) emitChanged(pending);
    }
    return ok;
}

void DataStore::rollBack(const std::string& savepoint) {
    try {
        m_db->exec("ROLLBACK TO " + savepoint);
        m_db->exec("RELEASE " + savepoint);
    } catch (const std::exception& rollback) {
        storeLog().error(
            QStringLiteral("Rolling back a failed write failed: %1").arg(QString::fromUtf8(rollback.what())));
    }
}

bool DataStore::batch(const std::function<bool()>& body) {
    const int before = m_pendingSignals;
    bool accepted = true;
    const bool ok = write(
        [&] {
            accepted = body();
            if (!accepted) throw std::runtime_error("the batch was abandoned");
        },
        0);
    if (!ok && m_depth > 0) m_pendingSignals = before;  // the nested part left nothing behind
    return ok && accepted;
}

void DataStore::emitChanged(int types) {
    if (types & kTranscriptions) Q_EMIT transcriptionsChanged();
    if (types & kVariations) Q_EMIT variationsChanged();
    if (types & kVocabulary) Q_EMIT vocabularyWordsChanged();
    if (types & kReplacements) Q_EMIT wordReplacementsChanged();
    if (types & kPresets) Q_EMIT rewritePresetsChanged();
    if (types & kLegacyPresets) Q_EMIT customRewritePresetsChanged();
}

namespace {
template <class T>
concept HasDerivedColumns = requires {
    T::derived;
};

// The columns a write sets: the record's own, then those derived from them.
template <class T>
QString writtenColumns() {
    QString columns = QString::fromLatin1(T::columns);
    if constexpr (HasDerivedColumns<T>) columns += QStringLiteral(", ") + QLatin1String(T::derived);
    return columns;
}

template <class T, class R>
void bindWritten(Binder& b, const R& record) {
    T::bind(b, record);
    if constexpr (HasDerivedColumns<T>) T::bindDerived(b, record);
}
}  // namespace

template <class R>
bool DataStore::insertRecord(R& record) {
    using T = StoreTable<R>;
    qint64 rowId = 0;
    const QString columns = writtenColumns<T>();
    const int count = int(columns.count(QLatin1Char(','))) + 1;
    QStringList marks;
    for (int i = 0; i < count; ++i) marks << QStringLiteral("?");
    const std::string sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                .arg(QLatin1String(T::name), columns, marks.join(QLatin1Char(',')))
                                .toStdString();
    int changed = T::changed;
    if constexpr (std::is_same_v<R, TranscriptionVariation>) changed |= kTranscriptions;
    const bool ok = write(
        [&] {
            SQLite::Statement q(*m_db, sql);
            Binder b(q);
            bindWritten<T>(b, record);
            q.exec();
            rowId = m_db->getLastInsertRowid();
        },
        changed);
    if (ok) record.persistentId = rowId;
    return ok;
}

template <class R>
bool DataStore::saveRecord(const R& record) {
    using T = StoreTable<R>;
    if (!record.persistentId) {
        m_lastError = QStringLiteral("The record has not been inserted into the store.");
        return false;
    }
    QStringList sets;
    for (const QString& c : writtenColumns<T>().split(QLatin1Char(','))) sets << c.trimmed() + QStringLiteral(" = ?");
    const std::string sql = QStringLiteral("UPDATE %1 SET %2 WHERE pk = ?")
                                .arg(QLatin1String(T::name), sets.join(QStringLiteral(", ")))
                                .toStdString();
    int changed = T::changed;
    if constexpr (std::is_same_v<R, TranscriptionVariation>) changed |= kTranscriptions;
    return write(
        [&] {
            SQLite::Statement q(*m_db, sql);
            Binder b(q);
            bindWritten<T>(b, record);
            b << record.persistentId;
            if (q.exec() == 0) throw std::runtime_error("the record is no longer in the store");
        },
        changed);
}

template <class R>
bool DataStore::removeRecord(const R& record) {
    using T = StoreTable<R>;
    if (!record.persistentId) {
        m_lastError = QStringLiteral("The record has not been inserted into the store.");
        return false;
    }
    int changed = T::changed;
    if constexpr (std::is_same_v<R, Transcription>) changed |= kVariations;
    if constexpr (std::is_same_v<R, TranscriptionVariation>) changed |= kTranscriptions;
    const std::string sql = QStringLiteral("DELETE FROM %1 WHERE pk = ?").arg(QLatin1String(T::name)).toStdString();
    return write(
        [&] {
            SQLite::Statement q(*m_db, sql);
            q.bind(1, static_cast<int64_t>(*record.persistentId));
            q.exec();
        },
        changed);
}

template <class R>
QList<R> DataStore::fetch(const QString& clause, const QVariantList& args) const {
    using T = StoreTable<R>;
    QList<R> rows;
    m_lastReadFailed = false;
    try {
        const auto q = m_statements->take(QStringLiteral("SELECT pk, %1 FROM %2 %3")
                                              .arg(QLatin1String(T::columns), QLatin1String(T::name), clause)
                                              .toStdString());
        Binder b(*q);
        for (const QVariant& a : args) b << a;
        while (q->executeStep()) {
            Reader r(*q);
            rows.append(T::read(r));
        }
    } catch (const std::exception& e) {
        m_lastReadFailed = true;
        m_lastError = QStringLiteral("Reading %1 failed: %2").arg(QLatin1String(T::name), QString::fromUtf8(e.what()));
        storeLog().error(m_lastError);
        rows.clear();  // never a part taken for the whole
    }
    return rows;
}

bool DataStore::insert(Transcription& r) { return insertRecord(r); }
bool DataStore::insert(TranscriptionVariation& r) { return insertRecord(r); }
bool DataStore::insert(VocabularyWord& r) { return insertRecord(r); }
bool DataStore::insert(WordReplacement& r) { return insertRecord(r); }
bool DataStore::insert(RewritePreset& r) { return insertRecord(r); }
bool DataStore::insert(CustomRewritePreset& r) { return insertRecord(r); }
bool DataStore::save(const Transcription& r) { return saveRecord(r); }
bool DataStore::save(const TranscriptionVariation& r) { return saveRecord(r); }
bool DataStore::save(const VocabularyWord& r) { return saveRecord(r); }
bool DataStore::save(const WordReplacement& r) { return saveRecord(r); }
bool DataStore::save(const RewritePreset& r) { return saveRecord(r); }
bool DataStore::save(const CustomRewritePreset& r) { return saveRecord(r); }
bool DataStore::remove(const Transcription& r) { return removeRecord(r); }
bool DataStore::remove(const TranscriptionVariation& r) { return removeRecord(r); }
bool DataStore::remove(const VocabularyWord& r) { return removeRecord(r); }
bool DataStore::remove(const WordReplacement& r) { return removeRecord(r); }
bool DataStore::remove(const RewritePreset& r) { return removeRecord(r); }
bool DataStore::remove(const CustomRewritePreset& r) { return removeRecord(r); }

bool DataStore::addVariation(const Transcription& transcription, TranscriptionVariation& variation) {
    if (!transcription.persistentId) {
        m_lastError = QStringLiteral("The transcription has not been inserted into the store.");
        return false;
    }
    variation.transcription = transcription.persistentId;
    return insert(variation);
}

namespace {

// The trigram index answers only for search texts of three characters or more.
constexpr int kTrigram = 3;

// An index query for the rows whose folded texts hold `folded` as one run of
// characters: a quoted string, so nothing in it is read as query syntax.
QString trigramPhrase(const QString& folded) {
    QString quoted = folded;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// How a search finds its rows: through the trigram index, or by reading the rows
// themselves (for texts below the index, and for a window of the newest rows).
enum class SearchPlan { indexed, scan };

// The condition that a row's own texts contain the search text. The index only
// narrows the rows; instr() decides, so the search stays an exact substring test.
QString textMatch(const QString& folded, SearchPlan plan, QVariantList& args) {
    QString match = QStringLiteral("(instr(textFolded, ?) > 0 OR instr(enhancedTextFolded, ?) > 0)");
    if (plan == SearchPlan::indexed && codePointCount(folded) >= kTrigram) {
        match =
            QStringLiteral("(pk IN (SELECT rowid FROM TranscriptionSearch WHERE TranscriptionSearch MATCH ?) AND ") +
            match + QLatin1Char(')');
        args << trigramPhrase(folded);
    }
    args << folded << folded;
    return match;
}

QString variationMatch(const QString& folded, SearchPlan plan, QVariantList& args) {
    if (plan == SearchPlan::scan) {
        // Asked row by row, through the variations' index on their owner.
        args << folded;
        return QStringLiteral(
            "EXISTS (SELECT 1 FROM TranscriptionVariation v WHERE v.transcription = Transcription.pk"
            " AND instr(v.textFolded, ?) > 0)");
    }
    QString match = QStringLiteral("instr(textFolded, ?) > 0");
    if (codePointCount(folded) >= kTrigram) {
        match = QStringLiteral("pk IN (SELECT rowid FROM VariationSearch WHERE VariationSearch MATCH ?) AND ") + match;
        args << trigramPhrase(folded);
    }
    args << folded;
    return QStringLiteral("pk IN (SELECT transcription FROM TranscriptionVariation WHERE ") + match + QLatin1Char(')');
}

// The place of a row in the newest-first order: (timestamp, pk).
using RowPlace = std::pair<qint64, qint64>;

// The WHERE part of a transcription query and its arguments; with `from`, only rows
// at that place or older than it.
QString transcriptionFilter(const TranscriptionQuery& query, QVariantList& args, SearchPlan plan = SearchPlan::indexed,
                            std::optional<RowPlace> from = std::nullopt) {
    QStringList conditions;
    if (!query.searchText.isEmpty()) {
        const QString folded = foldForSearch(query.searchText);
        // A search text that folds to nothing (only marks) contains no character to find.
        if (folded.isEmpty()) return QStringLiteral("WHERE 0");
        QString match = textMatch(folded, plan, args);
        if (query.withTextOnly) match = QStringLiteral("(text <> '' AND ") + match + QLatin1Char(')');
        if (query.matchVariations) {
            const QString variations = variationMatch(folded, plan, args);
            match = QLatin1Char('(') + match + QStringLiteral(" OR ") + variations + QLatin1Char(')');
        }
        conditions << match;
    } else if (query.withTextOnly) {
        conditions << QStringLiteral("text <> ''");
    }
    if (query.status) {
        conditions << QStringLiteral("transcriptionStatus = ?");
        args << *query.status;
    }
    if (query.before) {
        const auto when = QVariant::fromValue<qint64>(query.before->toMSecsSinceEpoch());
        if (query.beforePersistentId) {
            // A row value, so the (timestamp, pk) index finds the cursor's place.
            conditions << QStringLiteral("(timestamp, pk) < (?, ?)");
            args << when << QVariant::fromValue<qint64>(*query.beforePersistentId);
        } else {
            conditions << QStringLiteral("timestamp < ?");
            args << when;
        }
    }
    if (from) {
        conditions << QStringLiteral("(timestamp, pk) >= (?, ?)");
        args << QVariant::fromValue<qint64>(from->first) << QVariant::fromValue<qint64>(from->second);
    }
    if (conditions.isEmpty()) return {};
    return QStringLiteral("WHERE ") + conditions.join(QStringLiteral(" AND "));
}

QString orderAndLimit(const TranscriptionQuery& query, QVariantList& args) {
    args << QVariant::fromValue<qint64>(query.limit < 0 ? -1 : query.limit)
         << QVariant::fromValue<qint64>(qMax(0, query.offset));
    return query.newestFirst ? QStringLiteral(" ORDER BY timestamp DESC, pk DESC LIMIT ? OFFSET ?")
                             : QStringLiteral(" ORDER BY timestamp ASC, pk ASC LIMIT ? OFFSET ?");
}

// How many of the newest rows a page of a search reads before it asks the index.
constexpr int kScanWindow = 500;

}  // namespace

QList<Transcription> DataStore::transcriptions(const TranscriptionQuery& query) const {
    if (!query.searchText.isEmpty() && query.limit > 0 && query.offset == 0 && query.newestFirst) {
        // A text that many entries hold fills its page from the newest rows, which
        // reading them finds at once, while the index pays for every row holding its
        // three-letter pieces. So a page reads a window of the newest rows (below the
        // cursor) first and asks the index only when the window holds too few matches.
        std::optional<RowPlace> windowEnd;
        {
            TranscriptionQuery below = query;
            below.searchText.clear();
            below.withTextOnly = false;
            QVariantList args;
            const QString clause =
                transcriptionFilter(below, args) + QStringLiteral(" ORDER BY timestamp DESC, pk DESC LIMIT 1 OFFSET ?");
            args << QVariant::fromValue<qint64>(kScanWindow - 1);
            try {
                const auto q = m_statements->take(
                    (QStringLiteral("SELECT timestamp, pk FROM Transcription ") + clause).toStdString());
                Binder b(*q);
                for (const QVariant& a : args) b << a;
                if (q->executeStep()) windowEnd = RowPlace{q->getColumn(0).getInt64(), q->getColumn(1).getInt64()};
            } catch (const std::exception& e) {
                m_lastReadFailed = true;
                m_lastError = QStringLiteral("Reading transcriptions failed: %1").arg(QString::fromUtf8(e.what()));
                storeLog().error(m_lastError);
                return {};
            }
        }
        QVariantList args;
        QString clause = transcriptionFilter(query, args, SearchPlan::scan, windowEnd);
        clause += orderAndLimit(query, args);
        QList<Transcription> rows = fetch<Transcription>(clause, args);
        // No window end: the window held every row left, so its answer is complete.
        if (!windowEnd || rows.size() >= query.limit) return rows;
    }
    QVariantList args;
    QString clause = transcriptionFilter(query, args);
    clause += orderAndLimit(query, args);
    return fetch<Transcription>(clause, args);
}

qint64 DataStore::transcriptionCount(const TranscriptionQuery& query) const {
    QVariantList args;
    const QString filter = transcriptionFilter(query, args);
    m_lastReadFailed = false;
    try {
        const auto q =
            m_statements->take(QStringLiteral("SELECT count(*) FROM Transcription %1").arg(filter).toStdString());
        Binder b(*q);
        for (const QVariant& a : args) b << a;
        q->executeStep();
        return q->getColumn(0).getInt64();
    } catch (const std::exception& e) {
        m_lastReadFailed = true;
        m_lastError = QStringLiteral("Counting transcriptions failed: %1").arg(QString::fromUtf8(e.what()));
        storeLog().error(m_lastError);
        return 0;
    }
}

std::optional<QSet<QString>> DataStore::audioFileNames() const {
    QSet<QString> names;
    m_lastReadFailed = false;
    try {
        SQLite::Statement q(*m_db, "SELECT audioFileName FROM Transcription WHERE audioFileName IS NOT NULL");
        while (q.executeStep()) names.insert(QString::fromStdString(q.getColumn(0).getString()));
    } catch (const std::exception& e) {
        m_lastReadFailed = true;
        m_lastError = QStringLiteral("Reading the audio file names failed: %1").arg(QString::fromUtf8(e.what()));
        storeLog().error(m_lastError);
        return std::nullopt;
    }
    return names;
}

std::optional<Transcription> DataStore::transcription(const QUuid& id) const {
    const auto rows = fetch<Transcription>(QStringLiteral("WHERE id = ? ORDER BY pk LIMIT 1"), {canonicalUuidText(id)});
    if (rows.isEmpty()) return std::nullopt;
    return rows.first();
}

std::optional<Transcription> DataStore::transcription(qint64 persistentId) const {
    const auto rows = fetch<Transcription>(QStringLiteral("WHERE pk = ?"), {QVariant::fromValue(persistentId)});
    if (rows.isEmpty()) return std::nullopt;
    return rows.first();
}

QList<TranscriptionVariation> DataStore::variations(const Transcription& transcription) const {
    if (!transcription.persistentId) return {};
    return fetch<TranscriptionVariation>(QStringLiteral("WHERE transcription = ? ORDER BY pk"),
                                         {QVariant::fromValue(*transcription.persistentId)});
}

qint64 DataStore::variationCount() const {
    m_lastReadFailed = false;
    try {
        SQLite::Statement q(*m_db, "SELECT count(*) FROM TranscriptionVariation");
        q.executeStep();
        return q.getColumn(0).getInt64();
    } catch (const std::exception& e) {
        m_lastReadFailed = true;
        m_lastError = QStringLiteral("Counting variations failed: %1").arg(QString::fromUtf8(e.what()));
        return 0;
    }
}

QList<VocabularyWord> DataStore::vocabularyWords() const {
    return fetch<VocabularyWord>(QStringLiteral("ORDER BY pk"));
}

QList<WordReplacement> DataStore::wordReplacements(bool enabledOnly) const {
    return fetch<WordReplacement>(enabledOnly ? QStringLiteral("WHERE coalesce(isEnabled, 1) != 0 ORDER BY pk")
                                              : QStringLiteral("ORDER BY pk"));
}

QList<RewritePreset> DataStore::rewritePresets() const {
    return fetch<RewritePreset>(QStringLiteral("ORDER BY coalesce(sortOrder, 0), pk"));
}

std::optional<RewritePreset> DataStore::rewritePreset(const QUuid& id) const {
    const auto rows = fetch<RewritePreset>(QStringLiteral("WHERE id = ? ORDER BY pk LIMIT 1"), {canonicalUuidText(id)});
    if (rows.isEmpty()) return std::nullopt;
    return rows.first();
}

QList<CustomRewritePreset> DataStore::customRewritePresets() const {
    return fetch<CustomRewritePreset>(QStringLiteral("ORDER BY pk"));
}

}  // namespace quillsong
