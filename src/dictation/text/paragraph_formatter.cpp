#include "dictation/text/paragraph_formatter.h"

#include "dictation/text/icu_text.h"

#include <QStringList>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uscript.h>

#include <map>
#include <memory>
#include <vector>

namespace quillsong {
namespace {

constexpr int kWordBudget = 49;
constexpr int kSignificantWords = 4;
constexpr int kSentenceLimit = 5;
constexpr int kSignificantKept = 4;

struct Sentence {
    QString text;
    int words = 0;
};

int countWords(icu::BreakIterator& words, const QString& sentence) {
    const icu::UnicodeString text = icutext::toIcu(sentence);
    words.setText(text);
    int count = 0;
    words.first();
    while (words.next() != icu::BreakIterator::DONE)
        if (words.getRuleStatus() != UBRK_WORD_NONE) ++count;
    return count;
}

}  // namespace

QString paragraphLanguage(const QString& text) {
    std::map<UScriptCode, int> counts;
    int asciiLetters = 0;
    const QList<uint> codePoints = text.toUcs4();
    for (const uint cp : codePoints) {
        if (cp < 0x80) {  // ASCII letters are Latin
            if ((cp | 0x20) >= 'a' && (cp | 0x20) <= 'z') ++asciiLetters;
            continue;
        }
        if (!QChar::isLetter(char32_t(cp))) continue;
        UErrorCode status = U_ZERO_ERROR;
        const UScriptCode script = uscript_getScript(UChar32(cp), &status);
        if (U_SUCCESS(status) && script != USCRIPT_COMMON && script != USCRIPT_INHERITED) ++counts[script];
    }
    if (asciiLetters > 0) counts[USCRIPT_LATIN] += asciiLetters;
    if (counts.empty()) return QStringLiteral("en");
    // Japanese text mixes kana with ideographs: any kana makes it Japanese.
    if (counts.count(USCRIPT_HIRAGANA) || counts.count(USCRIPT_KATAKANA)) return QStringLiteral("ja");
    UScriptCode dominant = counts.begin()->first;
    for (const auto& [script, count] : counts)
        if (count > counts[dominant]) dominant = script;
    switch (dominant) {
    case USCRIPT_HAN: return QStringLiteral("zh");
    case USCRIPT_HANGUL: return QStringLiteral("ko");
    case USCRIPT_THAI: return QStringLiteral("th");
    case USCRIPT_ARABIC: return QStringLiteral("ar");
    case USCRIPT_HEBREW: return QStringLiteral("he");
    case USCRIPT_CYRILLIC: return QStringLiteral("ru");
    case USCRIPT_GREEK: return QStringLiteral("el");
    case USCRIPT_DEVANAGARI: return QStringLiteral("hi");
    case USCRIPT_LAO: return QStringLiteral("lo");
    case USCRIPT_KHMER: return QStringLiteral("km");
    case USCRIPT_MYANMAR: return QStringLiteral("my");
    default: return QStringLiteral("en");
    }
}

QString formatParagraphs(const QString& text) {
    const icu::Locale locale(paragraphLanguage(text).toLatin1().constData());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> sentences(icu::BreakIterator::createSentenceInstance(locale, status));
    std::unique_ptr<icu::BreakIterator> words(icu::BreakIterator::createWordInstance(locale, status));
    if (U_FAILURE(status) || !sentences || !words) return text.trimmed();

    const icu::UnicodeString input = icutext::toIcu(text);
    sentences->setText(input);
    std::vector<Sentence> all;
    int32_t start = sentences->first();
    for (int32_t end = sentences->next(); end != icu::BreakIterator::DONE; start = end, end = sentences->next()) {
        const QString sentence = text.mid(start, end - start).trimmed();
        all.push_back({sentence, countWords(*words, sentence)});
    }
    if (all.empty()) return QString();

    QString result;
    result.reserve(text.size() + 16);
    size_t next = 0;
    while (next < all.size()) {
        // The candidate group: up to the sentence that takes the word count past the
        // budget, or to the end.
        size_t groupEnd = next;
        int totalWords = 0;
        int significant = 0;
        size_t fourthSignificant = next;
        while (groupEnd < all.size()) {
            const Sentence& sentence = all[groupEnd];
            totalWords += sentence.words;
            if (sentence.words >= kSignificantWords && ++significant == kSignificantKept) fourthSignificant = groupEnd;
            ++groupEnd;
            if (totalWords > kWordBudget) break;
        }
        const size_t paragraphEnd = significant >= kSentenceLimit ? fourthSignificant + 1 : groupEnd;

        QStringList parts;
        for (size_t i = next; i < paragraphEnd; ++i) parts.append(all[i].text);
        if (!result.isEmpty()) result += QStringLiteral("\n\n");
        result += parts.join(QLatin1Char(' '));
        next = paragraphEnd;
    }
    return result.trimmed();
}

}  // namespace quillsong
