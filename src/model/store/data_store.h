#pragma once
#include "model/records/rewrite_preset.h"
#include "model/records/transcription.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace SQLite {
class Database;
}

namespace quillsong {

class StoreStatementCache;

// What DataStore::transcriptions and transcriptionCount select.
struct TranscriptionQuery {
    // Kept when `text` or `enhancedText` contains this text as a literal run of
    // characters, compared without regard to case or accents (foldForSearch).
    // Empty: every record.
    QString searchText;
    // Kept when the timestamp is earlier than this.
    std::optional<QDateTime> before;
    // With `before`: records at exactly that timestamp whose persistent id is smaller
    // count as earlier too (a cursor that loses no record of equal timestamps).
    std::optional<qint64> beforePersistentId;
    // Only records whose `text` is not empty.
    bool withTextOnly = false;
    // Only records of this transcriptionStatus.
    std::optional<QString> status;
    // With `searchText`: also records (whatever their text) that own a variation
    // whose text contains the search text.
    bool matchVariations = false;
    bool newestFirst = true;  // by timestamp, then by insertion
    int limit = -1;           // -1: no limit
    int offset = 0;
};

// The application's store of records: one SQLite database (a file, or memory), one
// connection, used on the main thread only. Every write runs in a transaction; a
// failed write changes nothing, returns false and leaves its reason in lastError().
// Each record type has a change signal, emitted after the write is committed.
class DataStore : public QObject {
    Q_OBJECT
public:
    static const QString inMemoryPath;          // ":memory:"
    static const QString currentSchemaVersion;  // "1.2.0"

    // Opens the store at `path` (created when absent) and brings its schema up to
    // date. On failure returns nullptr and says why in `error`; the file is left as
    // it was.
    static std::unique_ptr<DataStore> open(const QString& path, QString* error = nullptr);
    ~DataStore() override;

    QString path() const { return m_path; }
    QString lastError() const { return m_lastError; }
    // Whether the last read (a list, a record, a count) failed: its empty answer then
    // says nothing about the store, and lastError() says why.
    bool lastReadFailed() const { return m_lastReadFailed; }
    // The schema version recorded in the store.
    QString schemaVersion() const;
    // Checks the full-text indexes against their tables and rebuilds one that does not
    // match (after a damaged log was replayed, say). Answers whether one was rebuilt.
    bool repairSearchIndexes();

    // Inserting sets the value's persistentId. Saving writes every field of a stored
    // record; removing deletes it (a transcription takes its variations with it).
    [[nodiscard]] bool insert(Transcription& record);
    [[nodiscard]] bool insert(TranscriptionVariation& record);
    [[nodiscard]] bool insert(VocabularyWord& record);
    [[nodiscard]] bool insert(WordReplacement& record);
    [[nodiscard]] bool insert(RewritePreset& record);
    [[nodiscard]] bool insert(CustomRewritePreset& record);
    [[nodiscard]] bool save(const Transcription& record);
    [[nodiscard]] bool save(const TranscriptionVariation& record);
    [[nodiscard]] bool save(const VocabularyWord& record);
    [[nodiscard]] bool save(const WordReplacement& record);
    [[nodiscard]] bool save(const RewritePreset& record);
    [[nodiscard]] bool save(const CustomRewritePreset& record);
    [[nodiscard]] bool remove(const Transcription& record);
    [[nodiscard]] bool remove(const TranscriptionVariation& record);
    [[nodiscard]] bool remove(const VocabularyWord& record);
    [[nodiscard]] bool remove(const WordReplacement& record);
    [[nodiscard]] bool remove(const RewritePreset& record);
    [[nodiscard]] bool remove(const CustomRewritePreset& record);

    // Adds a variation to a stored transcription: sets its `transcription` and
    // inserts it.
    [[nodiscard]] bool addVariation(const Transcription& transcription, TranscriptionVariation& variation);

    // Runs `body` as one transaction: when it returns false (or a write inside
    // fails and it returns false) nothing of it is kept. Change signals wait for the
    // commit. Batches nest.
    [[nodiscard]] bool batch(const std::function<bool()>& body);

    QList<Transcription> transcriptions(const TranscriptionQuery& query = {}) const;
    qint64 transcriptionCount(const TranscriptionQuery& query = {}) const;
    // Every audioFileName that some transcription holds, or none when the store could
    // not be read in full (so nobody mistakes an unread name for an unused one).
    std::optional<QSet<QString>> audioFileNames() const;
    std::optional<Transcription> transcription(const QUuid& id) const;
    std::optional<Transcription> transcription(qint64 persistentId) const;
    // The variations of a transcription in the order they were added.
    QList<TranscriptionVariation> variations(const Transcription& transcription) const;
    qint64 variationCount() const;
    QList<VocabularyWord> vocabularyWords() const;
    QList<WordReplacement> wordReplacements(bool enabledOnly = false) const;
    // By sortOrder, then insertion.
    QList<RewritePreset> rewritePresets() const;
    std::optional<RewritePreset> rewritePreset(const QUuid& id) const;
    // In stored order, unsorted.
    QList<CustomRewritePreset> customRewritePresets() const;

Q_SIGNALS:
    void transcriptionsChanged();
    void variationsChanged();
    void vocabularyWordsChanged();
    void wordReplacementsChanged();
    void rewritePresetsChanged();
    void customRewritePresetsChanged();

private:
    DataStore(std::unique_ptr<SQLite::Database> db, const QString& path);
    template <class R>
    friend struct StoreTable;
    template <class R>
    bool insertRecord(R& record);
    template <class R>
    bool saveRecord(const R& record);
    template <class R>
    bool removeRecord(const R& record);
    // Rows of R's table; `clause` follows the FROM part, its '?' take `args`.
    template <class R>
    QList<R> fetch(const QString& clause, const QVariantList& args = {}) const;
    bool write(const std::function<void()>& body, int changedTypes);
    void rollBack(const std::string& savepoint);
    void emitChanged(int types);

    std::unique_ptr<SQLite::Database> m_db;
    // The reads' prepared statements, kept for the connection (and let go before it).
    std::unique_ptr<StoreStatementCache> m_statements;
    QString m_path;
    mutable QString m_lastError;
    mutable bool m_lastReadFailed = false;
    int m_depth = 0;
    bool m_searchIndexSuspect = false;  // a write failed the way a damaged index makes it fail
    bool m_retryingWrite = false;
    int m_pendingSignals = 0;
    int m_savepointSerial = 0;
};

}  // namespace quillsong
