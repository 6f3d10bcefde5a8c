// Fitting a pasted text to the text around the cursor.
#include "dictation/text/text_insertion_formatter.h"

#include <gtest/gtest.h>

using namespace quillsong;
using namespace quillsong::TextInsertionFormatter;
using AccessibilityTextReader::makeCursorContext;

namespace {

struct InsertionCase {
    const char* name;
    const char* before;
    const char* after;
    const char* text;
    const char* capitalised;
    const char* spaced;  // applySpacing of the capitalised text
};

void PrintTo(const InsertionCase& c, std::ostream* os) { *os << c.name; }

class InsertionTable : public ::testing::TestWithParam<InsertionCase> {};

const InsertionCase kInsertionCases[] = {
    {"AfterPeriodAndSpace", "It works. ", "", "hello world", "Hello world", "Hello world "},
    {"AfterLetter", "say", "", "hello", "hello", " hello "},
    {"AfterComma", "well,", "", "The result", "the result", " the result "},
    {"AcronymKept", "well, ", "", "NASA said", "NASA said", "NASA said "},
    {"PronounIKept", "and ", "", "I agree", "I agree", "I agree "},
    {"QuoteFirstKept", "he said ", "", "\"Hello\"", "\"Hello\"", "\"Hello\" "},
    {"DigitThenCapitals", "a ", "", "3D model", "3D model", "3D model "},
    {"MixedCaseWord", "my ", "", "iPhone", "iPhone", "iPhone "},
    {"StartOfDocument", "", "", "hello", "Hello", "Hello "},
    {"OnlyBlankBefore", " \n\t ", "", "hello", "Hello", "Hello "},
    {"AfterQuestionMarkAndTab", "Why?\t", "", "because", "Because", "Because "},
    {"AfterLineBreak", "Title\n", "", "body", "Body", "Body "},
    {"AfterCarriageReturnLineFeed", "Title\r\n", "", "Body", "body", "body "},
    {"AfterDigit", "page 4", "", "next", "next", " next "},
    {"AfterHyphen", "well-", "", "Known", "known", " known "},
    {"AfterOpeningBracket", "see (", "", "Below", "below", "below "},
    {"BeforeWord", "", "world", "hello", "Hello", "Hello "},
    {"BeforeWordTextEndsInSpace", "", "world", "hello ", "Hello ", "Hello "},
    {"BeforePeriod", "I said ", ".", "Yes", "yes", "yes"},
    {"BeforeSpace", "I said ", " now", "yes", "yes", "yes"},
    {"EndAfterSpaceAlwaysAdds", "", "", "done ", "Done ", "Done  "},
    {"UnicodeFirstLetter", "ok. ", "", "émile", "Émile", "Émile "},
    {"EmptyText", "Hi. ", "x", "", "", " "},
};

TEST_P(InsertionTable, CapitalisesAndSpaces) {
    const InsertionCase& c = GetParam();
    const auto context = makeCursorContext(QString::fromUtf8(c.before), QString::fromUtf8(c.after));
    const QString capitalised = applyCapitalization(QString::fromUtf8(c.text), context);
    EXPECT_EQ(capitalised, QString::fromUtf8(c.capitalised));
    EXPECT_EQ(applySpacing(capitalised, context), QString::fromUtf8(c.spaced));
}

INSTANTIATE_TEST_SUITE_P(Cases, InsertionTable, ::testing::ValuesIn(kInsertionCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CursorContextSides, CharactersAreGraphemes) {
    // A flag (two regional indicators) and e with a combining accent.
    const auto context = makeCursorContext(QStringLiteral("go 🇫🇷"), QStringLiteral("e\u0301tude"));
    EXPECT_EQ(context.charBeforeCursor, QStringLiteral("🇫🇷"));
    EXPECT_EQ(context.charAfterCursor, QStringLiteral("e\u0301"));
    const auto empty = makeCursorContext(QString(), QString());
    EXPECT_FALSE(empty.charBeforeCursor);
    EXPECT_FALSE(empty.charAfterCursor);
}

}  // namespace
