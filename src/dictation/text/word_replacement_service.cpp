#include "dictation/text/word_replacement_service.h"

#include "dictation/text/icu_text.h"
#include "model/store/data_store.h"

#include <QSet>

#include <unicode/uchar.h>

#include <optional>

namespace quillsong::WordReplacementService {
namespace {

bool inUnspacedScript(char16_t u) {
    return (u >= 0x3040 && u <= 0x309F)     // Hiragana
           || (u >= 0x30A0 && u <= 0x30FF)  // Katakana
           || (u >= 0x4E00 && u <= 0x9FFF)  // CJK Unified Ideographs
           || (u >= 0xAC00 && u <= 0xD7AF)  // Hangul Syllables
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

// The text being rewritten, with what the quick tests need computed once per change:
// its case folding, and the case-folded set of its words.
class WorkingText {
public:
    explicit WorkingText(QString text) : m_text(std::move(text)) {}
    const QString& text() const { return m_text; }
    void set(QString text) {
        if (text == m_text) return;
        m_text = std::move(text);
        m_words.reset();
        m_folded.reset();
    }

    // False only when `spelling` cannot match as a whole word, case-insensitively.
    bool mayMatchWord(const QString& spelling) {
        const QString folded = icutext::foldCase(spelling);
        // A spelling of word characters only matches a whole word of the text.
        if (isAsciiWord(spelling)) return words().contains(QStringView(folded));
        return this->folded().contains(folded);
    }

private:
    const QString& folded() {
        if (!m_folded) m_folded = icutext::foldCase(m_text);
        return *m_folded;
    }

    // The words of the folded text (case folding keeps word and non-word characters
    // apart), as views into it.
    const QSet<QStringView>& words() {
        if (m_words) return *m_words;
        const QString& text = folded();
        m_words.emplace();
        m_words->reserve(text.size() / 4);
        const qsizetype n = text.size();
        qsizetype start = -1;
        for (qsizetype i = 0; i <= n;) {
            char32_t c = 0;
            qsizetype next = i + 1;
            if (i < n) {
                c = text[i].unicode();
                if (QChar::isHighSurrogate(c) && i + 1 < n && text[i + 1].isLowSurrogate()) {
                    c = QChar::surrogateToUcs4(text[i], text[i + 1]);
                    next = i + 2;
                }
            }
            const bool word = i < n && (c < 0x80 ? (QChar::isLetterOrNumber(c) || c == '_') : isWordCharacter(UChar32(c)));
            if (word && start < 0) start = i;
            if (!word && start >= 0) {
                m_words->insert(QStringView(text).mid(start, i - start));
                start = -1;
            }
            i = next;
        }
        return *m_words;
    }

    QString m_text;
    std::optional<QString> m_folded;
    std::optional<QSet<QStringView>> m_words;
};

void applySpelling(WorkingText& working, const QString& spelling, const QString& replacement) {
    if (needsPlainTextMatch(spelling)) {
        if (!working.text().contains(spelling, Qt::CaseInsensitive)) return;
        QString result = working.text();
        result.replace(spelling, replacement, Qt::CaseInsensitive);
        working.set(std::move(result));
        return;
    }
    // Most rules do not occur in a given dictation: only those that may match are
    // compiled and run.
    if (!working.mayMatchWord(spelling)) return;
    const QString& text = working.text();
    const QString pattern = QStringLiteral(R"(\b)") + icutext::escapeForPattern(spelling) + QStringLiteral(R"(\b)");
    // A pattern or template ICU rejects skips this spelling only.
    if (auto result = icutext::replaceAll(text, pattern, replacement, UREGEX_CASE_INSENSITIVE))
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
    WorkingText working(text);
    for (const WordReplacement& rule : rules) {
        if (!rule.isEnabled) continue;
        for (const QString& spelling : spellings(rule.originalText))
            applySpelling(working, spelling, rule.replacementText);
    }
    return working.text();
}

QString applyReplacements(const QString& text, const DataStore& store) {
    return applyReplacements(text, store.wordReplacements(/*enabledOnly=*/true));
}

}  // namespace quillsong::WordReplacementService
