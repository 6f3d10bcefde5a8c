#include "dictation/text/word_replacement_service.h"

#include "dictation/text/icu_text.h"
#include "model/store/data_store.h"

#include <unicode/uchar.h>

#include <bitset>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillsong::WordReplacementService {
namespace {

bool inUnspacedScript(char16_t u) {
    return (u >= 0x3040 && u <= 0x309F)      // Hiragana
           || (u >= 0x30A0 && u <= 0x30FF)   // Katakana
           || (u >= 0x4E00 && u <= 0x9FFF)   // CJK Unified Ideographs
           || (u >= 0xAC00 && u <= 0xD7AF)   // Hangul Syllables
           || (u >= 0x0E00 && u <= 0x0E7F);  // Thai
}

// A word character as ICU's \w (and so \b) sees it.
bool isWordCharacter(UChar32 c) {
    const int8_t type = u_charType(c);
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK ||
           type == U_COMBINING_SPACING_MARK || type == U_DECIMAL_DIGIT_NUMBER || type == U_CONNECTOR_PUNCTUATION ||
           c == 0x200C || c == 0x200D;
}

bool isAsciiWord(const QString& spelling) {
    for (const QChar c : spelling)
        if (c.unicode() >= 0x80 || !(c.isLetterOrNumber() || c == QLatin1Char('_'))) return false;
    return true;
}

std::u16string_view view(const QString& text) {
    return {reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size())};
}

// One spelling of an enabled rule, with what applying it needs worked out once.
struct Spelling {
    enum class Kind {
        asciiWord,  // word characters only: matches only a whole word of the text
        otherWord,  // matched on word boundaries, may hold punctuation or non-ASCII letters
        plainText,  // an unspaced script: matched anywhere
    };
    QString text;
    QString folded;  // ICU's full case folding, as its case-insensitive matching compares
    QString replacement;
    Kind kind = Kind::otherWord;
    char16_t anchor = 0;  // plain text: a character of the unspaced script, which has no case variants

    // The whole-word pattern, compiled on first use; a spelling ICU rejects stays skipped.
    const icu::RegexPattern* pattern() const {
        if (!compiled) {
            compiled = true;
            const QString source = QStringLiteral(R"(\b)") + icutext::escapeForPattern(text) + QStringLiteral(R"(\b)");
            UErrorCode status = U_ZERO_ERROR;
            UParseError parseError;
            regex.reset(
                icu::RegexPattern::compile(icutext::toIcu(source), UREGEX_CASE_INSENSITIVE, parseError, status));
            if (U_FAILURE(status)) regex.reset();
        }
        return regex.get();
    }

    mutable bool compiled = false;
    mutable std::unique_ptr<icu::RegexPattern> regex;
};

// The spellings of a list of rules in the order they apply, and an index from the
// case-folded whole-word spellings to their positions, so one pass over the words of
// a text finds every such spelling it holds.
struct CompiledRules {
    QList<WordReplacement> source;  // kept shared: while it is, its contents cannot change
    std::vector<Spelling> spellings;
    std::unordered_map<std::u16string_view, std::vector<int>> wordSpellings;  // views into spellings[i].folded
    qsizetype shortestWord = 0;
    qsizetype longestWord = 0;
    // The first two characters of each whole-word spelling (0 for the second of a
    // one-character one): a word that starts otherwise needs no look-up.
    std::bitset<0x80 * 0x80> wordStarts;
    bool hasPlainText = false;

    explicit CompiledRules(const QList<WordReplacement>& rules) : source(rules) {
        for (const WordReplacement& rule : rules) {
            if (!rule.isEnabled) continue;
            for (QString& text : WordReplacementService::spellings(rule.originalText)) {
                Spelling spelling;
                spelling.replacement = rule.replacementText;
                if (needsPlainTextMatch(text)) {
                    spelling.kind = Spelling::Kind::plainText;
                    for (const QChar c : text)
                        if (inUnspacedScript(c.unicode())) {
                            spelling.anchor = c.unicode();
                            break;
                        }
                    hasPlainText = true;
                } else {
                    spelling.kind = isAsciiWord(text) ? Spelling::Kind::asciiWord : Spelling::Kind::otherWord;
                    spelling.folded = icutext::foldCase(text);
                }
                spelling.text = std::move(text);
                spellings.push_back(std::move(spelling));
            }
        }
        for (int i = 0; i < int(spellings.size()); ++i) {
            const Spelling& spelling = spellings[size_t(i)];
            if (spelling.kind != Spelling::Kind::asciiWord) continue;
            wordSpellings[view(spelling.folded)].push_back(i);
            wordStarts.set(wordStart(view(spelling.folded)));
            const qsizetype length = spelling.folded.size();
            shortestWord = shortestWord == 0 ? length : std::min(shortestWord, length);
            longestWord = std::max(longestWord, length);
        }
    }

    // The first two characters of a word, or past the table for a non-ASCII start.
    static size_t wordStart(std::u16string_view word) {
        const char16_t first = word[0];
        const char16_t second = word.size() > 1 ? word[1] : 0;
        return first < 0x80 && second < 0x80 ? size_t(first) * 0x80 + second : 0x80 * 0x80;
    }
    bool mayBeSpelling(std::u16string_view word) const {
        if (qsizetype(word.size()) < shortestWord || qsizetype(word.size()) > longestWord) return false;
        const size_t start = wordStart(word);
        return start < wordStarts.size() && wordStarts.test(start);
    }

    bool sameRules(const QList<WordReplacement>& rules) const {
        if (rules.constData() == source.constData() && rules.size() == source.size()) return true;
        if (rules.size() != source.size()) return false;
        for (qsizetype i = 0; i < rules.size(); ++i) {
            const WordReplacement& a = rules[i];
            const WordReplacement& b = source[i];
            if (a.isEnabled != b.isEnabled || a.originalText != b.originalText ||
                a.replacementText != b.replacementText)
                return false;
        }
        return true;
    }
};

// The rules of the last call: a dictation after dictation uses the same ones.
const CompiledRules& compiledRules(const QList<WordReplacement>& rules) {
    thread_local std::unique_ptr<CompiledRules> cache;
    if (!cache || !cache->sameRules(rules)) cache = std::make_unique<CompiledRules>(rules);
    else cache->source = rules;  // equal contents: sharing this list makes the next check a pointer compare
    return *cache;
}

// The text being rewritten, with what the quick tests need computed once per change:
// its case folding, which whole-word spellings occur among its words, and which
// characters of unspaced scripts it holds.
class WorkingText {
public:
    WorkingText(QString text, const CompiledRules& rules) : m_rules(rules), m_text(std::move(text)) {}
    const QString& text() const { return m_text; }
    void set(QString text) {
        if (text == m_text) return;
        m_text = std::move(text);
        m_folded.reset();
        m_scanned = false;
        m_unspacedScanned = false;
    }

    // False only when spelling `index` cannot match as a whole word, case-insensitively.
    bool mayMatchWord(int index) {
        const Spelling& spelling = m_rules.spellings[size_t(index)];
        if (spelling.kind == Spelling::Kind::asciiWord) {
            scanWords();
            return m_present[size_t(index)];
        }
        return folded().contains(spelling.folded);
    }

    // False only when plain-text spelling `index` does not occur, ignoring case.
    bool mayMatchPlainText(int index) {
        if (!m_unspacedScanned) {
            m_unspaced.reset();
            for (const QChar c : m_text)
                if (inUnspacedScript(c.unicode())) m_unspaced.set(c.unicode());
            m_unspacedScanned = true;
        }
        return m_unspaced.test(m_rules.spellings[size_t(index)].anchor);
    }

private:
    const QString& folded() {
        if (!m_folded) m_folded = icutext::foldCase(m_text);
        return *m_folded;
    }

    // Marks the whole-word spellings that equal a word of the folded text (case
    // folding keeps word and non-word characters apart).
    void scanWords() {
        if (m_scanned) return;
        m_scanned = true;
        m_present.assign(m_rules.spellings.size(), false);
        if (m_rules.wordSpellings.empty()) return;
        const QString& text = folded();
        const std::u16string_view chars = view(text);
        const qsizetype n = text.size();
        qsizetype start = -1;
        for (qsizetype i = 0; i <= n;) {
            char32_t c = 0;
            qsizetype next = i + 1;
            if (i < n) {
                c = chars[size_t(i)];
                if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(chars[size_t(i + 1)])) {
                    c = QChar::surrogateToUcs4(chars[size_t(i)], chars[size_t(i + 1)]);
                    next = i + 2;
                }
            }
            const bool word =
                i < n && (c < 0x80 ? (QChar::isLetterOrNumber(c) || c == '_') : isWordCharacter(UChar32(c)));
            if (word && start < 0) start = i;
            if (!word && start >= 0) {
                const std::u16string_view word = chars.substr(size_t(start), size_t(i - start));
                if (m_rules.mayBeSpelling(word)) {
                    const auto found = m_rules.wordSpellings.find(word);
                    if (found != m_rules.wordSpellings.end())
                        for (const int index : found->second) m_present[size_t(index)] = true;
                }
                start = -1;
            }
            i = next;
        }
    }

    const CompiledRules& m_rules;
    QString m_text;
    std::optional<QString> m_folded;
    bool m_scanned = false;
    std::vector<bool> m_present;
    bool m_unspacedScanned = false;
    std::bitset<0x10000> m_unspaced;
};

void applySpelling(WorkingText& working, int index, const Spelling& spelling) {
    if (spelling.kind == Spelling::Kind::plainText) {
        if (!working.mayMatchPlainText(index) || !working.text().contains(spelling.text, Qt::CaseInsensitive)) return;
        QString result = working.text();
        result.replace(spelling.text, spelling.replacement, Qt::CaseInsensitive);
        working.set(std::move(result));
        return;
    }
    // Most rules do not occur in a given dictation: only those that may match run.
    if (!working.mayMatchWord(index)) return;
    // A pattern or template ICU rejects skips this spelling only.
    const icu::RegexPattern* pattern = spelling.pattern();
    if (!pattern) return;
    if (auto result = icutext::replaceAll(working.text(), *pattern, spelling.replacement))
        working.set(std::move(*result));
}

}  // namespace

QStringList spellings(const QString& originalText) {
    QStringList result;
    for (const QString& piece : originalText.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty()) result.append(trimmed);
    }
    return result;
}

bool needsPlainTextMatch(const QString& spelling) {
    for (const QChar c : spelling)
        if (inUnspacedScript(c.unicode())) return true;
    return false;
}

QString applyReplacements(const QString& text, const QList<WordReplacement>& rules) {
    const CompiledRules& compiled = compiledRules(rules);
    WorkingText working(text, compiled);
    for (int i = 0; i < int(compiled.spellings.size()); ++i) applySpelling(working, i, compiled.spellings[size_t(i)]);
    return working.text();
}

QString applyReplacements(const QString& text, const DataStore& store) {
    return applyReplacements(text, store.wordReplacements(/*enabledOnly=*/true));
}

}  // namespace quillsong::WordReplacementService
