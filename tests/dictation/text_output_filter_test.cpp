// The output filter: tag blocks, bracketed annotations, filler words, white space.
#include "dictation/text/transcription_output_filter.h"
#include "platform/defaults/user_defaults.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace quillsong;

namespace {
struct FilterCase {
    const char* name;
    const char* input;
    const char* expected;
    bool removeFillers = true;
};

void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

class OutputFilterTable : public ::testing::TestWithParam<FilterCase> {};

const FilterCase kFilterCases[] = {
    {"TagBlockRemoved", "<think>plan</think>Hello", "Hello"},
    {"ClosingTagAloneKept", "</think>Hello", "</think>Hello"},
    {"TagWithAttributes", "<b class=\"x\">bold</b> and more", "and more"},
    {"MismatchedTagsKept", "<a>text</b> rest", "<a>text</b> rest"},
    {"SelfClosingTagKept", "line<br/>next", "line<br/>next"},
    {"NamespacedTagAcrossLines", "<x:reason id=1>step one\nstep two\n</x:reason> Done", "Done"},
    {"ShortestTagBlock", "<t>a</t> keep <t>b</t> end", "keep end"},
    {"SquareAnnotation", "Hello [BLANK_AUDIO] world", "Hello world"},
    {"RoundAndCurly", "(laughs) Okay {noise}", "Okay"},
    {"TwoAnnotationsKeepWordsBetween", "[a] middle words [b] end", "middle words end"},
    {"AnnotationAcrossLinesKept", "start (one\ntwo) end", "start (one\ntwo) end"},
    {"OnlyAnnotation", "[music]", ""},
    {"FillersWithPunctuation", "Uh, I think, um. yes", "I think, yes"},
    {"FillerAtEndWithPeriod", "That is it hmm.", "That is it"},
    {"FillersInsideWordsKept", "humble umbrella aha Mmmbop", "humble umbrella aha Mmmbop"},
    {"FillerCaseInsensitive", "UMM so HMM okay", "so okay"},
    {"FillersKeptWhenOff", "Uh, I think,  um. yes", "Uh, I think, um. yes", false},
    {"BlankLineJoins", "first line\n\nsecond line", "first line second line"},
    {"SingleLineBreakStays", "first line\nsecond line", "first line\nsecond line"},
    {"TabsAndEnds", "  \tpadded\t\ttext \n", "padded text"},
    {"EmptyInput", "", ""},
    {"TerminalColourSequenceGoesWhole", "red \x1b[1;31malert\x1b[0m done", "red alert done"},
    {"TerminalTitleCommandGoesWhole", "\x1b]0;owned\x07title kept", "title kept"},
    {"BellBackspaceAndCarriageReturn",
     "a\x07"
     "b\x08"
     "c\r\nd",
     "abc\nd"},
    {"C1ControlsAndDel", "x\u0085y\u009b2Jz\x7f", "xyz"},
    {"BidiOverridesAndIsolates", "abc\u202Egnp.exe\u2066i\u2069", "abcgnp.exei"},
    {"LettersMarksAndEmojiStay", "Ni\u0303o \u05e9\u05dc\u05d5\u05dd \U0001F469\u200D\U0001F4BB \u200F!",
     "Ni\u0303o \u05e9\u05dc\u05d5\u05dd \U0001F469\u200D\U0001F4BB \u200F!"},
};

TEST_P(OutputFilterTable, Filters) {
    const FilterCase& c = GetParam();
    EXPECT_EQ(TranscriptionOutputFilter::filterTranscription(QString::fromUtf8(c.input), c.removeFillers),
              QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputFilterTable, ::testing::ValuesIn(kFilterCases),
                         [](const auto& info) { return std::string(info.param.name); });
}  // namespace

TEST(OutputFilter, NulAndOtherC0ControlsGoBeforeTheOtherSteps) {
    QString input = QStringLiteral("safe");
    input += QChar(0);
    input += QStringLiteral("text\x01 [\x1b[2Jnote]\tend");
    // The escape is gone before the annotation step, which then sees "[note]".
    EXPECT_EQ(TranscriptionOutputFilter::filterTranscription(input, false), QStringLiteral("safetext end"));
}

// The setting is read with the plain Boolean read: an unregistered key counts as off.
TEST(OutputFilter, ReadsFillerSettingFromDefaults) {
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("settings.json")));
    const QString input = QStringLiteral("um hello");
    EXPECT_EQ(TranscriptionOutputFilter::filterTranscription(input, defaults), input);
    defaults.registerDefaults({{QStringLiteral("RemoveFillerWords"), true}});
    EXPECT_EQ(TranscriptionOutputFilter::filterTranscription(input, defaults), QStringLiteral("hello"));
    defaults.set(QStringLiteral("RemoveFillerWords"), false);
    EXPECT_EQ(TranscriptionOutputFilter::filterTranscription(input, defaults), input);
}
