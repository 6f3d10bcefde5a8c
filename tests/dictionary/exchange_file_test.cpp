// The dictionary exchange file: writing, reading, merging, and the vocabulary section.
#include "dictionary/custom_vocabulary_service.h"
#include "dictionary/dictionary_import_export_service.h"
#include "dictionary_fixture.h"
#include "support/async.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace quillsong::test {
namespace {

// Panels that answer with a fixed choice and record the alerts.
class ScriptedPanels : public DictionaryPanels {
public:
    Choice choice;
    QList<QPair<QString, QString>> alerts;
    QList<Request> requests;
    Choice runSavePanel(const Request& r) override {
        requests << r;
        return choice;
    }
    Choice runOpenPanel(const Request& r) override {
        requests << r;
        return choice;
    }
    void showDictionaryAlert(const QString& title, const QString& message) override { alerts.append({title, message}); }
};

class ExchangeFileTest : public DictionaryFixture {
protected:
    QString writeFile(const QByteArray& content) {
        const QString path = dir.filePath(QStringLiteral("in.json"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        return path;
    }
    QPair<QString, QString> importFile(const QByteArray& content) {
        ScriptedPanels panels;
        panels.choice = {true, writeFile(content)};
        quillsong::test::await(DictionaryImportExportService().importDictionary(*store, panels));
        EXPECT_EQ(panels.alerts.size(), 1);
        return panels.alerts.value(0);
    }
};

QByteArray file(const QString& words, const QString& replacements,
                const QString& date = QStringLiteral("\"2025-03-01T10:00:00Z\"")) {
    return QStringLiteral(R"({"version": "1.0.0", "vocabularyWords": %1, "wordReplacements": %2, "exportDate": %3})")
        .arg(words, replacements, date)
        .toUtf8();
}

TEST_F(ExchangeFileTest, ExportWritesTheWholeDictionaryAndImportReadsItBack) {
    addWord(QStringLiteral("Zeta"));
    addWord(QStringLiteral("alpha"));
    addWord(QStringLiteral("Beta 10"));
    addWord(QStringLiteral("Beta 9"));
    addRule(QStringLiteral("teh, hte"), QStringLiteral("the"));
    addRule(QStringLiteral("quill song"), QStringLiteral("Quillsong \"app\""), false);
    addRule(QStringLiteral("teh, hte"), QStringLiteral("later rule, left out"));

    ScriptedPanels panels;
    const QString out = dir.filePath(QStringLiteral("Quillsong_Dictionary.json"));
    panels.choice = {true, out};
    DictionaryImportExportService().exportDictionary(*store, panels);
    ASSERT_EQ(panels.alerts.size(), 1);
    EXPECT_EQ(panels.alerts[0].first, QStringLiteral("Export Successful"));
    EXPECT_EQ(panels.alerts[0].second,
              QStringLiteral("Dictionary data exported successfully to Quillsong_Dictionary.json."));
    EXPECT_EQ(panels.requests[0].proposedFileName, QStringLiteral("Quillsong_Dictionary.json"));
    EXPECT_EQ(panels.requests[0].title, QStringLiteral("Export Dictionary Data"));

    QFile written(out);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray json = written.readAll();
    // Members in their fixed order, one per line.
    const auto at = [&](const char* key) { return json.indexOf(QByteArray("\"") + key + "\""); };
    EXPECT_LT(at("version"), at("vocabularyWords"));
    EXPECT_LT(at("vocabularyWords"), at("wordReplacements"));
    EXPECT_LT(at("wordReplacements"), at("exportDate"));
    EXPECT_GT(json.count('\n'), 8);
    const QJsonObject root = QJsonDocument::fromJson(json).object();
    EXPECT_EQ(root.value(QStringLiteral("vocabularyWords")).toVariant().toStringList(),
              (QStringList{"alpha", "Beta 9", "Beta 10", "Zeta"}));
    const QJsonObject replacements = root.value(QStringLiteral("wordReplacements")).toObject();
    EXPECT_EQ(replacements.size(), 2);
    EXPECT_EQ(replacements.value(QStringLiteral("teh, hte")).toString(), QStringLiteral("the"));
    EXPECT_EQ(replacements.value(QStringLiteral("quill song")).toString(), QStringLiteral("Quillsong \"app\""));
    EXPECT_TRUE(DictionaryExportData::fromJson(json, nullptr).has_value());

    // Into an empty store: everything arrives, every rule enabled.
    auto other = DataStore::open(dir.filePath(QStringLiteral("other.store")));
    ASSERT_TRUE(other);
    panels.alerts.clear();
    panels.choice = {true, out};
    quillsong::test::await(DictionaryImportExportService().importDictionary(*other, panels));
    ASSERT_EQ(panels.alerts.size(), 1);
    EXPECT_EQ(panels.alerts[0].first, QStringLiteral("Import Successful"));
    EXPECT_EQ(panels.alerts[0].second, QStringLiteral("Dictionary data imported successfully from "
                                                      "Quillsong_Dictionary.json.\n\n"
                                                      "Vocabulary Words: 4 added, 0 kept\n"
                                                      "Word Replacements: 2 added, 0 updated"));
    EXPECT_EQ(other->vocabularyWords().size(), 4);
    QStringList imported;
    for (const WordReplacement& r : other->wordReplacements()) {
        EXPECT_TRUE(r.isEnabled);
        imported << r.originalText + u'=' + r.replacementText;
    }
    imported.sort();
    EXPECT_EQ(imported, (QStringList{"quill song=Quillsong \"app\"", "teh, hte=the"}));

    // Back into the same store: no word twice, the stored rules give way to the file's.
    panels.alerts.clear();
    quillsong::test::await(DictionaryImportExportService().importDictionary(*store, panels));
    EXPECT_EQ(panels.alerts[0].second, QStringLiteral("Dictionary data imported successfully from "
                                                      "Quillsong_Dictionary.json.\n\n"
                                                      "Vocabulary Words: 0 added, 4 kept\n"
                                                      "Word Replacements: 0 added, 2 updated"));
    EXPECT_EQ(words().size(), 4);
    QStringList merged = rules();
    merged.sort();
    EXPECT_EQ(merged, imported);
}

TEST_F(ExchangeFileTest, ImportMergesWordsAndOriginals) {
    struct Case {
        const char* name;
        QStringList storedWords;
        QStringList storedRules;  // "original=replacement"
        QByteArray file;
        QStringList wordsAfter;
        QStringList rulesAfter;
        QString counts;
    };
    const QList<Case> cases = {
        {"words compare without case",
         {"Kubernetes"},
         {},
         file(R"(["kubernetes", "Helm", "HELM", ""])", "{}"),
         {"Kubernetes", "Helm", ""},
         {},
         "Vocabulary Words: 2 added, 1 kept\nWord Replacements: 0 added, 0 updated"},
        {"an original leaves a stored rule",
         {},
         {"a, b, c=x"},
         file("[]", R"({"B": "bee"})"),
         {},
         {"a, c=x", "B=bee"},
         "Vocabulary Words: 0 added, 0 kept\nWord Replacements: 0 added, 1 updated"},
        {"a rule without originals left goes",
         {},
         {"Foo=y", "other=z"},
         file("[]", R"({"foo,bar ,": "x"})"),
         {},
         {"other=z", "foo, bar=x"},
         "Vocabulary Words: 0 added, 0 kept\nWord Replacements: 0 added, 1 updated"},
        {"one new rule and one changed rule",
         {},
         {"teh=the", "other=z"},
         file("[]", R"({"teh": "THE", "new": "n"})"),
         {},
         {"other=z", "new=n", "teh=THE"},
         "Vocabulary Words: 0 added, 0 kept\nWord Replacements: 1 added, 1 updated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const VocabularyWord& w : store->vocabularyWords()) ASSERT_TRUE(store->remove(w));
        for (const WordReplacement& r : store->wordReplacements()) ASSERT_TRUE(store->remove(r));
        for (const QString& w : c.storedWords) addWord(w);
        for (const QString& r : c.storedRules) addRule(r.section(u'=', 0, 0), r.section(u'=', 1));
        const auto alert = importFile(c.file);
        EXPECT_EQ(alert.first, QStringLiteral("Import Successful"));
        EXPECT_TRUE(alert.second.endsWith(c.counts)) << alert.second.toStdString();
        EXPECT_EQ(words(), c.wordsAfter);
        EXPECT_EQ(rules(), c.rulesAfter);
    }
}

TEST_F(ExchangeFileTest, BadFilesAreRefusedAndChangeNothing) {
    addWord(QStringLiteral("keep"));
    addRule(QStringLiteral("teh"), QStringLiteral("the"));
    const QStringList wordsBefore = words();
    const QStringList rulesBefore = rules();
    const QString words = QStringLiteral(R"(["new"])");
    const QString rules = QStringLiteral(R"({"teh": "THE"})");
    struct Case {
        const char* name;
        QByteArray content;
        const char* reason;
    };
    const QList<Case> cases = {
        {"not JSON", "{\"version\": ", "The file is not valid JSON"},
        {"empty file", "", "The file is not valid JSON"},
        {"a list", "[]", "The file does not hold a JSON object"},
        {"no version", R"({"vocabularyWords": [], "wordReplacements": {}, "exportDate": "2025-03-01T10:00:00Z"})",
         "The member \"version\" is missing"},
        {"no words", R"({"version": "1", "wordReplacements": {}, "exportDate": "2025-03-01T10:00:00Z"})",
         "The member \"vocabularyWords\" is missing"},
        {"no replacements", R"({"version": "1", "vocabularyWords": [], "exportDate": "2025-03-01T10:00:00Z"})",
         "The member \"wordReplacements\" is missing"},
        {"no date", R"({"version": "1", "vocabularyWords": [], "wordReplacements": {}})",
         "The member \"exportDate\" is missing"},
        {"words as objects", file(R"([{"word": "new"}])", rules), "is not a list of texts"},
        {"a replacement that is a number", file(words, R"({"teh": 1})"), "The replacement of \"teh\" is not a text"},
        {"fractional seconds", file(words, rules, "\"2025-03-01T10:00:00.123Z\""), "is not an ISO 8601"},
        {"a date without time", file(words, rules, "\"2025-03-01\""), "is not an ISO 8601"},
        {"a date as a number", file(words, rules, "760000000"), "is not an ISO 8601"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto alert = importFile(c.content);
        EXPECT_EQ(alert.first, QStringLiteral("Import Error"));
        EXPECT_TRUE(alert.second.startsWith(QStringLiteral("Error importing dictionary data: ")));
        EXPECT_TRUE(alert.second.contains(QString::fromUtf8(c.reason))) << alert.second.toStdString();
        EXPECT_TRUE(
            alert.second.endsWith(QStringLiteral(". The file might be corrupted or not in the correct format.")));
        EXPECT_EQ(this->words(), wordsBefore);
        EXPECT_EQ(this->rules(), rulesBefore);
    }
    // A good file with an offset instead of "Z" is read.
    EXPECT_EQ(importFile(file(words, rules, "\"2025-03-01T10:00:00+02:00\"")).first,
              QStringLiteral("Import Successful"));
}

TEST_F(ExchangeFileTest, AFailedSaveKeepsNothingOfTheImport) {
    addWord(QStringLiteral("keep"));
    addRule(QStringLiteral("a, b"), QStringLiteral("x"));
    failInsertsInto("WordReplacement");
    const auto alert = importFile(file(R"(["new", "other"])", R"({"a": "y"})"));
    EXPECT_EQ(alert.first, QStringLiteral("Import Error"));
    EXPECT_TRUE(alert.second.contains(QStringLiteral("disk is full"))) << alert.second.toStdString();
    EXPECT_EQ(words(), QStringList{"keep"});
    EXPECT_EQ(rules(), QStringList{"a, b=x"});
}

TEST_F(ExchangeFileTest, CancelledPanelsChangeNothing) {
    addWord(QStringLiteral("keep"));
    ScriptedPanels panels;
    panels.choice = {false, {}};
    DictionaryImportExportService().exportDictionary(*store, panels);
    quillsong::test::await(DictionaryImportExportService().importDictionary(*store, panels));
    panels.choice = {true, {}};
    quillsong::test::await(DictionaryImportExportService().importDictionary(*store, panels));
    const QList<QPair<QString, QString>> expected = {
        {"Export Canceled", "Export operation was canceled."},
        {"Import Canceled", "Import operation was canceled."},
        {"Import Error", "Could not get the file URL."},
    };
    EXPECT_EQ(panels.alerts, expected);
    EXPECT_EQ(words(), QStringList{"keep"});

    // A location that cannot be written is told, not reported as done.
    panels.alerts.clear();
    panels.choice = {true, dir.filePath(QStringLiteral("missing/folder/out.json"))};
    DictionaryImportExportService().exportDictionary(*store, panels);
    ASSERT_EQ(panels.alerts.size(), 1);
    EXPECT_EQ(panels.alerts[0].first, QStringLiteral("Export Error"));
    EXPECT_TRUE(panels.alerts[0].second.startsWith(QStringLiteral("Could not save dictionary data: ")));
}

TEST_F(ExchangeFileTest, VocabularySectionListsTheWordsAsStored) {
    CustomVocabularyService service;
    EXPECT_EQ(service.getCustomVocabulary(*store), QString());
    for (const char* w : {"Zeta", "alpha", "Item 10", "Item 9", "Beta", "Beta", "one, two"})
        addWord(QString::fromUtf8(w));
    EXPECT_EQ(service.getCustomVocabulary(*store),
              QStringLiteral("Important Vocabulary: alpha, Beta, Beta, Item 9, Item 10, one, two, Zeta"));
}

TEST_F(ExchangeFileTest, AFileLargerThanAnyDictionaryIsRefusedUnread) {
    addWord(QStringLiteral("keep"));
    const QString path = writeFile(file(R"(["new"])", "{}"));
    {
        QFile grow(path);  // a valid start, then far more than any dictionary holds
        ASSERT_TRUE(grow.open(QIODevice::ReadWrite));
        ASSERT_TRUE(grow.resize(DictionaryImportExportService::maxImportBytes + 1000));
    }
    ScriptedPanels panels;
    panels.choice = {true, path};
    quillsong::test::await(DictionaryImportExportService().importDictionary(*store, panels));
    ASSERT_EQ(panels.alerts.size(), 1);
    EXPECT_EQ(panels.alerts[0].first, QStringLiteral("Import Error"));
    EXPECT_TRUE(panels.alerts[0].second.contains(
        QStringLiteral("The file is 16.0 MB, larger than the 16 MB a dictionary file can have")))
        << panels.alerts[0].second.toStdString();
    EXPECT_EQ(words(), QStringList{"keep"});
}

}  // namespace
}  // namespace quillsong::test
