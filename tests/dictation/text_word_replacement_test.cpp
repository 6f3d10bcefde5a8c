// Word replacement against rules stored in a real store file.
#include "dictation/text/word_replacement_service.h"
#include "dictation/text/icu_text.h"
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

namespace {

WordReplacement rule(const char16_t* original, const char16_t* replacement, bool enabled = true) {
    WordReplacement r;
    r.originalText = QString::fromUtf16(original);
    r.replacementText = QString::fromUtf16(replacement);
    r.isEnabled = enabled;
    return r;
}

// Every spelling of every enabled rule applied one after the other to the whole text,
// with nothing skipped ahead of time and nothing kept between calls.
QString sequentialReference(QString text, const QList<WordReplacement>& rules) {
    for (const WordReplacement& r : rules) {
        if (!r.isEnabled) continue;
        for (const QString& spelling : WordReplacementService::spellings(r.originalText)) {
            if (WordReplacementService::needsPlainTextMatch(spelling)) {
                text.replace(spelling, r.replacementText, Qt::CaseInsensitive);
                continue;
            }
            const QString pattern =
                QStringLiteral(R"(\b)") + icutext::escapeForPattern(spelling) + QStringLiteral(R"(\b)");
            if (auto result = icutext::replaceAll(text, pattern, r.replacementText, UREGEX_CASE_INSENSITIVE))
                text = std::move(*result);
        }
    }
    return text;
}

struct RuleSetCase {
    const char* name;
    QList<WordReplacement> rules;
    QList<const char16_t*> texts;
};

}  // namespace

// Rule sets where skipping work could go wrong: spellings that overlap or are prefixes
// of each other, rules that match what earlier rules wrote (also where a removal joins
// two words into a new one), case variants, unspaced scripts and templates.
TEST(WordReplacementRules, SameResultAsApplyingEverySpellingInTurn) {
    const QList<RuleSetCase> cases{
        {"overlapping originals",
         {rule(u"new york", u"NYC"), rule(u"york city", u"Yorkton"), rule(u"york", u"Y")},
         {u"new york city", u"York City, new York", u"newyork york"}},
        {"prefixes",
         {rule(u"git", u"Git"), rule(u"github, gith", u"GitHub"), rule(u"gitlab", u"GitLab")},
         {u"git github GITHUB gith gitlab gits", u"github.com/git"}},
        {"later rules see earlier output",
         {rule(u"gpt", u"GPT four"), rule(u"four", u"4"), rule(u"teh", u"the"), rule(u"the", u"THE"), rule(u"a", u"b"),
          rule(u"b", u"a")},
         {u"ask gpt four times", u"teh the a b", u"four gpt"}},
        {"earlier rules do not see later output",
         {rule(u"four", u"4"), rule(u"gpt", u"GPT four")},
         {u"ask gpt four times"}},
        {"removal joins words",
         {rule(u"-", u""), rule(u"abcd", u"X"), rule(u"x", u"y, z")},
         {u"ab-cd and ab - cd", u"-abcd-"}},
        {"disabled, empty and repeated spellings",
         {rule(u"cat", u"dog", false), rule(u" , ,", u"X"), rule(u"cat, cat,CAT", u"kitten"), rule(u"dog", u"hound")},
         {u"cat dog Cat", u""}},
        {"case variants",
         {rule(u"strasse", u"Street"), rule(u"k", u"kilo"), rule(u"istanbul", u"Istanbul"), rule(u"σοφος", u"wise"),
          rule(u"Café", u"coffee"), rule(u"ǅ", u"dz")},
         {u"die STRAßE, Hauptstraße", u"5 \u212A and K", u"İSTANBUL istanbul", u"ΣΟΦΟΣ σοφοσ", u"CAFÉ cafe\u0301",
          u"Ǆ ǆ"}},
        {"punctuation in spellings",
         {rule(u"etc.", u"and so on"), rule(u"c++", u"C plus plus"), rule(u"a.b", u"ab"), rule(u"e-mail", u"email")},
         {u"etc. etc.x c++x c++ a.b aXb E-Mail"}},
        {"templates",
         {rule(u"wow", u"*$0*"), rule(u"one", u"$9"), rule(u"cost", u"\\$5"), rule(u"two", u"2 $0")},
         {u"wow one cost two", u"WOW Two"}},
        {"unspaced scripts",
         {rule(u"東京", u"Tokyo"), rule(u"tokyo", u"TYO"), rule(u"とう, きょう", u"X"), rule(u"서울", u"$0 Seoul"),
          rule(u"สวัสดี", u"hello"), rule(u"hello", u"สวัสดี"), rule(u"x東", u"east")},
         {u"東京とうきょう", u"서울시 สวัสดีครับ", u"X東京 x東 tokyo"}},
    };
    for (const RuleSetCase& c : cases) {
        for (const char16_t* raw : c.texts) {
            const QString text = QString::fromUtf16(raw);
            const std::string expected = sequentialReference(text, c.rules).toStdString();
            EXPECT_EQ(WordReplacementService::applyReplacements(text, c.rules).toStdString(), expected) << c.name;
            // A second call reuses what the first one prepared.
            EXPECT_EQ(WordReplacementService::applyReplacements(text, c.rules).toStdString(), expected) << c.name;
        }
    }
}

// Rules prepared for one call are not reused once the list says otherwise, whether the
// caller changes its list in place or passes another one.
TEST(WordReplacementRules, ChangedRulesTakeEffect) {
    QList<WordReplacement> rules{rule(u"teh", u"the"), rule(u"cat", u"dog")};
    const QString text = QStringLiteral("teh cat");
    EXPECT_EQ(WordReplacementService::applyReplacements(text, rules), QStringLiteral("the dog"));
    rules[1].isEnabled = false;
    EXPECT_EQ(WordReplacementService::applyReplacements(text, rules), QStringLiteral("the cat"));
    rules[1].isEnabled = true;
    rules[1].replacementText = QStringLiteral("mouse");
    EXPECT_EQ(WordReplacementService::applyReplacements(text, rules), QStringLiteral("the mouse"));
    rules[0].originalText = QStringLiteral("cat");
    EXPECT_EQ(WordReplacementService::applyReplacements(text, rules), QStringLiteral("teh the"));
    EXPECT_EQ(WordReplacementService::applyReplacements(text, {rule(u"teh", u"THE")}), QStringLiteral("THE cat"));
    EXPECT_EQ(WordReplacementService::applyReplacements(text, {}), text);
}
