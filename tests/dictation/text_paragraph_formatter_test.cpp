// Paragraph formatting: word budget, significant-sentence limit, separators.
#include "dictation/text/paragraph_formatter.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace quillsong;

namespace {

// `count` sentences of `words` words each: "S1w1 w2 ... wN."
QStringList sentences(int count, int words, const QString& tag = QStringLiteral("S")) {
    QStringList result;
    for (int s = 1; s <= count; ++s) {
        QStringList w{tag + QString::number(s)};
        for (int i = 2; i <= words; ++i) w.append(QStringLiteral("word"));
        result.append(w.join(QLatin1Char(' ')) + QLatin1Char('.'));
    }
    return result;
}

QStringList paragraphs(const QString& text) { return text.split(QStringLiteral("\n\n")); }

TEST(ParagraphFormatter, ShortTextStaysOneParagraph) {
    const QString text = QStringLiteral(
        "This is the first sentence here.\nIs this the second one of them?   "
        "And here comes the third sentence now!");
    EXPECT_EQ(formatParagraphs(text), QStringLiteral("This is the first sentence here. Is this the second one of "
                                                     "them? And here comes the third sentence now!"));
}

TEST(ParagraphFormatter, SentenceLimitCutsAfterFourthSignificant) {
    const QStringList all = sentences(10, 8);
    const QStringList result = paragraphs(formatParagraphs(all.join(QLatin1Char(' '))));
    ASSERT_EQ(result.size(), 3);
    EXPECT_EQ(result[0], all.mid(0, 4).join(QLatin1Char(' ')));
    EXPECT_EQ(result[1], all.mid(4, 4).join(QLatin1Char(' ')));
    EXPECT_EQ(result[2], all.mid(8, 2).join(QLatin1Char(' ')));
}

TEST(ParagraphFormatter, ShortSentencesOnlyCountWords) {
    // 30 two-word sentences: none is significant, so only the budget cuts: the
    // sentence that brings the total to 50 ends a paragraph (25 sentences).
    const QStringList all = sentences(30, 2);
    const QStringList result = paragraphs(formatParagraphs(all.join(QLatin1Char(' '))));
    ASSERT_EQ(result.size(), 2);
    EXPECT_EQ(result[0], all.mid(0, 25).join(QLatin1Char(' ')));
    EXPECT_EQ(result[1], all.mid(25).join(QLatin1Char(' ')));
}

TEST(ParagraphFormatter, LongSentenceStandsAlone) {
    const QStringList all = sentences(1, 80) + sentences(2, 5, QStringLiteral("T"));
    const QStringList result = paragraphs(formatParagraphs(all.join(QLatin1Char(' '))));
    ASSERT_EQ(result.size(), 2);
    EXPECT_EQ(result[0], all[0]);
    EXPECT_EQ(result[1], all.mid(1).join(QLatin1Char(' ')));
}

TEST(ParagraphFormatter, EmptyAndBlankInputs) {
    EXPECT_EQ(formatParagraphs(QString()), QString());
    EXPECT_EQ(formatParagraphs(QStringLiteral("  \n ")), QString());
}

TEST(ParagraphFormatter, LanguageFromScript) {
    EXPECT_EQ(paragraphLanguage(QStringLiteral("1234 ?!")), QStringLiteral("en"));
    EXPECT_EQ(paragraphLanguage(QStringLiteral("Bonjour à tous")), QStringLiteral("en"));
    EXPECT_EQ(paragraphLanguage(QStringLiteral("東京に行きます")), QStringLiteral("ja"));
    EXPECT_EQ(paragraphLanguage(QStringLiteral("我在北京工作")), QStringLiteral("zh"));
    EXPECT_EQ(paragraphLanguage(QStringLiteral("สวัสดีครับ")), QStringLiteral("th"));
}

TEST(ParagraphFormatter, SplitsUnspacedSentences) {
    // Chinese sentences end with "。" and carry no spaces; each is kept whole.
    const QString text = QStringLiteral("我们今天去公园散步。天气很好。");
    EXPECT_EQ(formatParagraphs(text), QStringLiteral("我们今天去公园散步。 天气很好。"));
}

}  // namespace
