#include "dictionary/dictionary_import_export_service.h"

#include "dictation/text/word_replacement_service.h"
#include "dictionary/localized_order.h"
#include "model/store/data_store.h"
#include "platform/async/cancellation.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>

#include <algorithm>

namespace quillsong {
namespace {

const QString kVersion = QStringLiteral("version");
const QString kVocabularyWords = QStringLiteral("vocabularyWords");
const QString kWordReplacements = QStringLiteral("wordReplacements");
const QString kExportDate = QStringLiteral("exportDate");

QByteArray jsonString(const QString& text) {
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// ISO 8601 to whole seconds, in UTC ("Z") or with an offset; no fractional seconds.
std::optional<QDateTime> parseExportDate(const QString& text) {
    static const QRegularExpression form(
        QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(Z|[+-]\d{2}:?\d{2})$)"));
    if (!form.match(text).hasMatch()) return std::nullopt;
    QDateTime date = QDateTime::fromString(text, Qt::ISODate);
    if (!date.isValid()) return std::nullopt;
    return date;
}

QString missing(const QString& key) { return QStringLiteral("The member \"%1\" is missing").arg(key); }

// A stored rule as the merge sees it: its current text and whether it goes.
struct StoredRule {
    WordReplacement record;
    QString originalText;
    bool deleted = false;
    bool changed = false;
};

}  // namespace

QByteArray DictionaryExportData::toJson() const {
    QByteArray out = "{\n";
    out += "  \"" + kVersion.toUtf8() + "\" : " + jsonString(version) + ",\n";
    out += "  \"" + kVocabularyWords.toUtf8() + "\" : ";
    if (vocabularyWords.isEmpty()) {
        out += "[]";
    } else {
        out += "[\n";
        for (int i = 0; i < vocabularyWords.size(); ++i)
            out += "    " + jsonString(vocabularyWords[i]) + (i + 1 < vocabularyWords.size() ? ",\n" : "\n");
        out += "  ]";
    }
    out += ",\n  \"" + kWordReplacements.toUtf8() + "\" : ";
    if (wordReplacements.isEmpty()) {
        out += "{}";
    } else {
        out += "{\n";
        for (int i = 0; i < wordReplacements.size(); ++i)
            out += "    " + jsonString(wordReplacements[i].first) + " : " + jsonString(wordReplacements[i].second) +
                   (i + 1 < wordReplacements.size() ? ",\n" : "\n");
        out += "  }";
    }
    out += ",\n  \"" + kExportDate.toUtf8() + "\" : " + jsonString(exportDate.toUTC().toString(Qt::ISODate)) + "\n}\n";
    return out;
}

std::optional<DictionaryExportData> DictionaryExportData::fromJson(const QByteArray& json, QString* error) {
    auto fail = [&](const QString& why) -> std::optional<DictionaryExportData> {
        if (error) *error = why;
        return std::nullopt;
    };
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return fail(QStringLiteral("The file is not valid JSON (%1 at offset %2)")
                        .arg(parseError.errorString())
                        .arg(parseError.offset));
    if (!document.isObject()) return fail(QStringLiteral("The file does not hold a JSON object"));
    const QJsonObject root = document.object();
    DictionaryExportData data;

    if (!root.contains(kVersion)) return fail(missing(kVersion));
    if (!root.value(kVersion).isString()) return fail(QStringLiteral("The member \"version\" is not a text"));
    data.version = root.value(kVersion).toString();

    if (!root.contains(kVocabularyWords)) return fail(missing(kVocabularyWords));
    if (!root.value(kVocabularyWords).isArray())
        return fail(QStringLiteral("The member \"vocabularyWords\" is not a list of texts"));
    for (const QJsonValue& word : root.value(kVocabularyWords).toArray()) {
        if (!word.isString()) return fail(QStringLiteral("The member \"vocabularyWords\" is not a list of texts"));
        data.vocabularyWords.append(word.toString());
    }

    if (!root.contains(kWordReplacements)) return fail(missing(kWordReplacements));
    if (!root.value(kWordReplacements).isObject())
        return fail(QStringLiteral("The member \"wordReplacements\" does not map texts to texts"));
    const QJsonObject replacements = root.value(kWordReplacements).toObject();
    for (auto it = replacements.begin(); it != replacements.end(); ++it) {
        if (!it.value().isString())
            return fail(QStringLiteral("The replacement of \"%1\" is not a text").arg(it.key()));
        data.wordReplacements.append({it.key(), it.value().toString()});
    }

    if (!root.contains(kExportDate)) return fail(missing(kExportDate));
    const std::optional<QDateTime> date =
        root.value(kExportDate).isString() ? parseExportDate(root.value(kExportDate).toString()) : std::nullopt;
    if (!date) return fail(QStringLiteral("The member \"exportDate\" is not an ISO 8601 date and time"));
    data.exportDate = *date;
    return data;
}

DictionaryExportData DictionaryImportExportService::exportData(const DataStore& modelContext) const {
    DictionaryExportData data;
    const QString appVersion = QCoreApplication::applicationVersion();
    data.version = appVersion.isEmpty() ? QStringLiteral("1.0.0") : appVersion;
    for (const VocabularyWord& word : modelContext.vocabularyWords()) data.vocabularyWords.append(word.word);
    sortLocalizedStandard(data.vocabularyWords);
    QSet<QString> seen;
    for (const WordReplacement& rule : modelContext.wordReplacements()) {
        if (seen.contains(rule.originalText)) continue;  // the first rule of an original text wins
        seen.insert(rule.originalText);
        data.wordReplacements.append({rule.originalText, rule.replacementText});
    }
    data.exportDate = QDateTime::currentDateTimeUtc();
    return data;
}

std::optional<DictionaryImportExportService::ImportCounts> DictionaryImportExportService::importData(
    DataStore& modelContext, const DictionaryExportData& data, QString* error) const {
    ImportCounts counts;

    const QList<VocabularyWord> storedWords = modelContext.vocabularyWords();
    counts.wordsKept = int(storedWords.size());
    QSet<QString> known;
    for (const VocabularyWord& word : storedWords) known.insert(word.word.toLower());
    QStringList newWords;
    for (const QString& word : data.vocabularyWords) {
        const QString folded = word.toLower();
        if (known.contains(folded)) continue;
        known.insert(folded);
        newWords.append(word);
    }
    counts.wordsAdded = int(newWords.size());

    // Every member takes its originals away from the rules stored before the import.
    // An index from each folded spelling to the stored rules that still hold it keeps
    // this linear in the number of spellings (thousands of rules on either side).
    QList<StoredRule> stored;
    QList<QStringList> remaining;  // per stored rule, its spellings not yet taken
    QHash<QString, QList<qsizetype>> holders;
    for (const WordReplacement& rule : modelContext.wordReplacements()) {
        const qsizetype index = stored.size();
        stored.append({rule, rule.originalText});
        remaining.append(WordReplacementService::spellings(rule.originalText));
        for (const QString& spelling : std::as_const(remaining.last())) {
            QList<qsizetype>& list = holders[spelling.toLower()];
            if (list.isEmpty() || list.last() != index) list.append(index);
        }
    }
    QList<WordReplacement> newRules;
    for (const auto& [key, value] : data.wordReplacements) {
        const QStringList originals = WordReplacementService::spellings(key);
        QList<qsizetype> touched;
        for (const QString& original : originals) {
            const QString folded = original.toLower();
            const auto found = holders.find(folded);
            if (found == holders.end()) continue;
            QList<qsizetype> stillHolding;
            for (qsizetype index : std::as_const(*found)) {
                QStringList& spellings = remaining[index];
                bool more = false;
                bool removed = false;
                for (qsizetype i = 0; i < spellings.size(); ++i) {
                    if (spellings[i].toLower() != folded) continue;
                    if (removed) {
                        more = true;
                        break;
                    }
                    spellings.removeAt(i--);
                    removed = true;
                }
                if (!touched.contains(index)) touched.append(index);
                if (more) stillHolding.append(index);
            }
            if (stillHolding.isEmpty()) holders.erase(found);
            else *found = stillHolding;
        }
        std::sort(touched.begin(), touched.end());
        for (qsizetype index : std::as_const(touched)) {
            StoredRule& rule = stored[index];
            if (remaining[index].isEmpty()) {
                rule.deleted = true;
            } else {
                rule.originalText = remaining[index].join(QStringLiteral(", "));
                rule.changed = true;
            }
        }
        const bool replacesStored = !touched.isEmpty();
        WordReplacement rule;
        rule.originalText = originals.join(QStringLiteral(", "));
        rule.replacementText = value;
        rule.dateAdded = QDateTime::currentDateTime();
        rule.isEnabled = true;
        newRules.append(rule);
        // One count per rule of the file: new, or taking the place of stored originals.
        ++(replacesStored ? counts.replacementsUpdated : counts.replacementsAdded);
    }

    QString failure;
    const bool saved = modelContext.batch([&] {
        auto check = [&](bool ok) {
            if (!ok) failure = modelContext.lastError();
            return ok;
        };
        for (const QString& text : std::as_const(newWords)) {
            VocabularyWord word;
            word.word = text;
            word.dateAdded = QDateTime::currentDateTime();
            if (!check(modelContext.insert(word))) return false;
        }
        for (StoredRule& rule : stored) {
            if (rule.deleted) {
                if (!check(modelContext.remove(rule.record))) return false;
            } else if (rule.changed) {
                rule.record.originalText = rule.originalText;
                if (!check(modelContext.save(rule.record))) return false;
            }
        }
        for (WordReplacement& rule : newRules)
            if (!check(modelContext.insert(rule))) return false;
        return true;
    });
    if (!saved) {
        if (error) *error = failure.isEmpty() ? modelContext.lastError() : failure;
        return std::nullopt;
    }
    return counts;
}

void DictionaryImportExportService::exportDictionary(const DataStore& modelContext, DictionaryPanels& panels) const {
    const QByteArray content = exportData(modelContext).toJson();
    const DictionaryPanels::Choice choice = panels.runSavePanel(
        {QStringLiteral("Export Dictionary Data"),
         QStringLiteral("Choose a location to save your vocabulary and word replacements."), defaultFileName});
    if (!choice.confirmed) {
        panels.showDictionaryAlert(QStringLiteral("Export Canceled"), QStringLiteral("Export operation was canceled."));
        return;
    }
    if (choice.path.isEmpty()) return;
    QSaveFile file(choice.path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit()) {
        panels.showDictionaryAlert(QStringLiteral("Export Error"),
                                   QStringLiteral("Could not save dictionary data: ") + file.errorString());
        return;
    }
    panels.showDictionaryAlert(QStringLiteral("Export Successful"),
                               QStringLiteral("Dictionary data exported successfully to ") +
                                   QFileInfo(choice.path).fileName() + QStringLiteral("."));
}

namespace {

// The file read and parsed (pool thread), or why it could not be.
struct ParsedImport {
    std::optional<DictionaryExportData> data;
    QString error;
};

ParsedImport parseImportFile(const QString& path) {
    ParsedImport parsed;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        parsed.error = file.errorString();
        return parsed;
    }
    if (file.size() > DictionaryImportExportService::maxImportBytes) {
        parsed.error = QStringLiteral("The file is %1 MB, larger than the %2 MB a dictionary file can have")
                           .arg(QString::number(double(file.size()) / 1e6, 'f', 1))
                           .arg(DictionaryImportExportService::maxImportBytes / 1'000'000);
        return parsed;
    }
    // One byte over the limit is enough to tell a file that grew meanwhile.
    const QByteArray bytes = file.read(DictionaryImportExportService::maxImportBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        parsed.error = file.errorString();
        return parsed;
    }
    if (bytes.size() > DictionaryImportExportService::maxImportBytes) {
        parsed.error = QStringLiteral("The file is larger than the %1 MB a dictionary file can have")
                           .arg(DictionaryImportExportService::maxImportBytes / 1'000'000);
        return parsed;
    }
    parsed.data = DictionaryExportData::fromJson(bytes, &parsed.error);
    return parsed;
}

}  // namespace

QCoro::Task<void> DictionaryImportExportService::importDictionary(DataStore& modelContext,
                                                                  DictionaryPanels& panels) const {
    const DictionaryPanels::Choice choice = panels.runOpenPanel(
        {QStringLiteral("Import Dictionary Data"),
         QStringLiteral("Choose a dictionary file to import. New words and replacements will be added; a "
                        "replacement in the file takes the place of an existing one for the same word."),
         {}});
    if (!choice.confirmed) {
        panels.showDictionaryAlert(QStringLiteral("Import Canceled"), QStringLiteral("Import operation was canceled."));
        co_return;
    }
    if (choice.path.isEmpty()) {
        panels.showDictionaryAlert(QStringLiteral("Import Error"), QStringLiteral("Could not get the file URL."));
        co_return;
    }
    auto failed = [&](const QString& why) {
        panels.showDictionaryAlert(QStringLiteral("Import Error"),
                                   QStringLiteral("Error importing dictionary data: ") + why +
                                       QStringLiteral(". The file might be corrupted or not in the correct format."));
    };
    // The work is made outside the co_await expression (GCC 12 and temporaries).
    auto parsing = runInPool([path = choice.path] { return parseImportFile(path); });
    const ParsedImport parsed = co_await std::move(parsing);
    if (!parsed.data) co_return failed(parsed.error);
    QString error;
    // `this` may be a temporary that is gone by now: the merge uses a service of its own.
    const std::optional<ImportCounts> counts =
        DictionaryImportExportService().importData(modelContext, *parsed.data, &error);
    if (!counts) co_return failed(error);
    panels.showDictionaryAlert(QStringLiteral("Import Successful"),
                               QStringLiteral("Dictionary data imported successfully from %1.\n\n"
                                              "Vocabulary Words: %2 added, %3 kept\n"
                                              "Word Replacements: %4 added, %5 updated")
                                   .arg(QFileInfo(choice.path).fileName(), QString::number(counts->wordsAdded),
                                        QString::number(counts->wordsKept), QString::number(counts->replacementsAdded),
                                        QString::number(counts->replacementsUpdated)));
}

}  // namespace quillsong
