// Word replacement against rules stored in a real store file.
#include "dictation/text/word_replacement_service.h"
#include "model/store/data_store.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace quillsong;

namespace {

class WordReplacementTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QString error;
        store = DataStore::open(dir.filePath(QStringLiteral("default.store")), &error);
        ASSERT_TRUE(store) << error.toStdString();
    }
    void add(const QString& original, const QString& replacement, bool enabled = true) {
        WordReplacement rule;
        rule.originalText = original;
        rule.replacementText = replacement;
        rule.isEnabled = enabled;
        ASSERT_TRUE(store->insert(rule)) << store->lastError().toStdString();
    }
    QString apply(const QString& text) { return WordReplacementService::applyReplacements(text, *store); }

    QTemporaryDir dir;
    std::unique_ptr<DataStore> store;
};

TEST_F(WordReplacementTest, SpellingsMatchWholeWordsIgnoringCase) {
    add(QStringLiteral("teh, tge"), QStringLiteral("the"));
    add(QStringLiteral("cat"), QStringLiteral("dog"));
    EXPECT_EQ(apply(QStringLiteral("Teh cat and TGE dog")), QStringLiteral("the dog and the dog"));
    EXPECT_EQ(apply(QStringLiteral("concatenate cats")), QStringLiteral("concatenate cats"));
}

TEST_F(WordReplacementTest, EmptyAndDisabledRulesDoNothing) {
    add(QStringLiteral(" , ,, "), QStringLiteral("X"));
    add(QStringLiteral("hello"), QStringLiteral("bye"), /*enabled=*/false);
    EXPECT_EQ(apply(QStringLiteral("hello , world")), QStringLiteral("hello , world"));
}

TEST_F(WordReplacementTest, LaterRulesSeeEarlierOutput) {
    add(QStringLiteral("gpt"), QStringLiteral("GPT four"));
    add(QStringLiteral("four"), QStringLiteral("4"));
    EXPECT_EQ(apply(QStringLiteral("ask gpt")), QStringLiteral("ask GPT 4"));
}

TEST_F(WordReplacementTest, UnspacedScriptsMatchInsideRuns) {
    add(QStringLiteral("とうきょう"), QStringLiteral("東京"));
    add(QStringLiteral("北京"), QStringLiteral("Beijing"));
    add(QStringLiteral("สวัสดี"), QStringLiteral("hello"));
    add(QStringLiteral("서울"), QStringLiteral("$0 Seoul"));  // inserted literally
    EXPECT_EQ(apply(QStringLiteral("わたしはとうきょうにいます")), QStringLiteral("わたしは東京にいます"));
    EXPECT_EQ(apply(QStringLiteral("我在北京工作")), QStringLiteral("我在Beijing工作"));
    EXPECT_EQ(apply(QStringLiteral("คำว่าสวัสดีครับ")), QStringLiteral("คำว่าhelloครับ"));
    EXPECT_EQ(apply(QStringLiteral("서울시")), QStringLiteral("$0 Seoul시"));
}

TEST_F(WordReplacementTest, ReplacementIsAnIcuTemplate) {
    add(QStringLiteral("wow"), QStringLiteral("*$0*"));
    add(QStringLiteral("cost"), QStringLiteral("\\$5"));
    EXPECT_EQ(apply(QStringLiteral("Wow, cost")), QStringLiteral("*Wow*, $5"));
}

TEST_F(WordReplacementTest, RegexCharactersInSpellingsAreLiteral) {
    add(QStringLiteral("c++"), QStringLiteral("C plus plus"));
    add(QStringLiteral("a.b"), QStringLiteral("ab"));
    // "\b" after "+" needs a word character to follow, so "c++ rocks" stays.
    EXPECT_EQ(apply(QStringLiteral("c++x and aXb and a.b")), QStringLiteral("C plus plusx and aXb and ab"));
}

// A template ICU rejects skips only that spelling; the other rules still apply.
TEST_F(WordReplacementTest, BadTemplateSkipsOnlyThatSpelling) {
    add(QStringLiteral("one"), QStringLiteral("$9"));
    add(QStringLiteral("two"), QStringLiteral("2"));
    EXPECT_EQ(apply(QStringLiteral("one two")), QStringLiteral("one 2"));
}

TEST(WordReplacementSpellings, SplitTrimAndDrop) {
    EXPECT_EQ(WordReplacementService::spellings(QStringLiteral(" teh ,\n tge,, ,x ")),
              (QStringList{QStringLiteral("teh"), QStringLiteral("tge"), QStringLiteral("x")}));
    EXPECT_TRUE(WordReplacementService::needsPlainTextMatch(QStringLiteral("abcカ")));
    EXPECT_FALSE(WordReplacementService::needsPlainTextMatch(QStringLiteral("Ωmega café")));
}

}  // namespace

// Case-insensitive matching follows ICU's full case folding (ß matches ss).
TEST(WordReplacementRules, FullCaseFolding) {
    WordReplacement rule;
    rule.originalText = QStringLiteral("strasse");
    rule.replacementText = QStringLiteral("Street");
    EXPECT_EQ(WordReplacementService::applyReplacements(QStringLiteral("Hauptstraße 5"), {rule}),
              QStringLiteral("Hauptstraße 5"));  // no word boundary inside the word
    EXPECT_EQ(WordReplacementService::applyReplacements(QStringLiteral("die STRAßE hier"), {rule}),
              QStringLiteral("die Street hier"));
}
