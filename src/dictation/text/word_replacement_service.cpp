#include "dictation/text/word_replacement_service.h"

#include "dictation/text/icu_text.h"
#include "model/store/data_store.h"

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

// The text being rewritten, with its case folding computed once per change.
class WorkingText {
public:
    explicit WorkingText(QString text) : m_text(std::move(text)) {}
    const QString& text() const { return m_text; }
    const QString& folded() {
        if (!m_folded) m_folded = icutext::foldCase(m_text);
        return *m_folded;
    }
    void set(QString text) {
        if (text == m_text) return;
        m_text = std::move(text);
        m_folded.reset();
    }

private:
    QString m_text;
    std::optional<QString> m_folded;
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
    if (!working.folded().contains(icutext::foldCase(spelling))) return;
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
