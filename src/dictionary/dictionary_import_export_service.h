#pragma once
#include <QCoroTask>
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillsong {

class DataStore;

// The dictionary exchange file: vocabulary words and word replacements together.
struct DictionaryExportData {
    QString version;
    QStringList vocabularyWords;
    // Original text -> replacement text, in the order the file holds them.
    QList<QPair<QString, QString>> wordReplacements;
    QDateTime exportDate;

    // Pretty-printed UTF-8 JSON with the members version, vocabularyWords,
    // wordReplacements and exportDate, in this order.
    QByteArray toJson() const;
    // Reads a file's content. Any member order is accepted and other members are
    // ignored; a missing member, a wrong type or an exportDate that is not an ISO 8601
    // date and time to whole seconds gives none, with the reason in `error`.
    static std::optional<DictionaryExportData> fromJson(const QByteArray& json, QString* error);
};

// How the dictionary service asks the user for a file and tells the outcome. The
// widget implementation uses QFileDialog and message boxes.
class DictionaryPanels {
public:
    struct Request {
        QString title;
        QString message;
        QString proposedFileName;  // save panel only
    };
    struct Choice {
        bool confirmed = false;
        QString path;  // empty when the panel was confirmed without a location
    };
    virtual ~DictionaryPanels() = default;
    // Both panels offer JSON files only; the open panel takes one file, no folder.
    virtual Choice runSavePanel(const Request& request) = 0;
    virtual Choice runOpenPanel(const Request& request) = 0;
    // An informational alert whose message text is `title` and whose informative text
    // is `message`, with one button "OK".
    virtual void showDictionaryAlert(const QString& title, const QString& message) = 0;
};

// Writes the whole dictionary to an exchange file and merges such a file into the
// store. Main thread, with the application's store.
class DictionaryImportExportService {
public:
    static inline const QString defaultFileName = QStringLiteral("Quillsong_Dictionary.json");

    struct ImportCounts {
        int wordsAdded = 0;
        int wordsKept = 0;  // vocabulary words stored before the import
        int replacementsAdded = 0;
        int replacementsUpdated = 0;  // rules of the file that took originals from stored rules
    };

    // The file content for the store's current dictionary.
    DictionaryExportData exportData(const DataStore& modelContext) const;
    // Merges `data` into the store as one transaction: new words are added (case
    // ignored), every member becomes a new enabled rule and takes its originals away
    // from the stored rules, which are deleted when none remain. On a failed write
    // nothing is kept and none is returned, with the reason in `error`.
    std::optional<ImportCounts> importData(DataStore& modelContext, const DictionaryExportData& data,
                                           QString* error) const;

    // The largest file the import reads: hundreds of thousands of entries, far more
    // than any real dictionary holds. A larger file is refused before it is read.
    static constexpr qint64 maxImportBytes = 16'000'000;

    // The export and import of the Dictionary page, every outcome told in an alert.
    // The import reads and parses the file off the main thread and merges it into the
    // store on it; `modelContext` and `panels` must outlive the task.
    void exportDictionary(const DataStore& modelContext, DictionaryPanels& panels) const;
    QCoro::Task<void> importDictionary(DataStore& modelContext, DictionaryPanels& panels) const;
};

}  // namespace quillsong
