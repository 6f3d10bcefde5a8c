#pragma once
// A real SQLite store file and a settings file in a private folder, with helpers to
// fill the store and to make its writes fail.
#include "model/store/data_store.h"
#include "platform/defaults/user_defaults.h"

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

namespace quillsong::test {

class DictionaryFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QString error;
        store = DataStore::open(storePath(), &error);
        ASSERT_TRUE(store) << error.toStdString();
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("settings.json")));
    }

    QString storePath() const { return dir.filePath(QStringLiteral("default.store")); }

    void addWord(const QString& text) {
        VocabularyWord word;
        word.word = text;
        ASSERT_TRUE(store->insert(word));
    }
    WordReplacement addRule(const QString& original, const QString& replacement, bool enabled = true) {
        WordReplacement rule;
        rule.originalText = original;
        rule.replacementText = replacement;
        rule.isEnabled = enabled;
        EXPECT_TRUE(store->insert(rule));
        return rule;
    }

    QStringList words() const {
        QStringList list;
        for (const VocabularyWord& w : store->vocabularyWords()) list << w.word;
        return list;
    }
    // "original=replacement" per rule, in store order; "(off)" marks a disabled rule.
    QStringList rules() const {
        QStringList list;
        for (const WordReplacement& r : store->wordReplacements())
            list << r.originalText + u'=' + r.replacementText + (r.isEnabled ? QString() : QStringLiteral("(off)"));
        return list;
    }

    // Makes every later insert into `table` fail, through a second connection.
    void failInsertsInto(const char* table) {
        SQLite::Database db(storePath().toStdString(), SQLite::OPEN_READWRITE);
        db.exec(std::string("CREATE TRIGGER refuse_") + table + " BEFORE INSERT ON " + table +
                " BEGIN SELECT RAISE(ABORT, 'disk is full'); END;");
    }
    void allowInsertsInto(const char* table) {
        SQLite::Database db(storePath().toStdString(), SQLite::OPEN_READWRITE);
        db.exec(std::string("DROP TRIGGER refuse_") + table);
    }

    QTemporaryDir dir;
    std::unique_ptr<DataStore> store;
    std::unique_ptr<UserDefaults> defaults;
};

}  // namespace quillsong::test
