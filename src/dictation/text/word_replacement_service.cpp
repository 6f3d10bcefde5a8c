#include "dictation/text/word_replacement_service.h"

#include "dictation/text/icu_text.h"
#include "model/store/data_store.h"

namespace quillsong::WordReplacementService {
namespace {

bool inUnspacedScript(char16_t u) {
    return (u >= 0x3040 && u <= 0x309F)     // Hiragana
           || (u >= 0x30A0 && u <= 0x30FF)  // Katakana
           || (u >= 0x4E00 && u <= 0x9FFF)  // CJK Unified Ideographs
           || (u >= 0xAC00 && u <= 0xD7AF)  // Hangul Syllables
           || (u >= 0x0E00 && u <= 0x0E7F);  // Thai
}

QString applySpelling(const QString& text, const QString& spelling, const QString& replacement) {
    if (needsPlainTextMatch(spelling)) {
        QString result = text;
        result.replace(spelling, replacement, Qt::CaseInsensitive);
        return result;
    }
    const QString pattern = QStringLiteral(R"(\b)") + icutext::escapeForPattern(spelling) + QStringLiteral(R"(\b)");
    // A pattern or template ICU rejects skips this spelling only.
    return icutext::replaceAll(text, pattern, replacement, UREGEX_CASE_INSENSITIVE).value_or(text);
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
    QString result = text;
    for (const WordReplacement& rule : rules) {
        if (!rule.isEnabled) continue;
        for (const QString& spelling : spellings(rule.originalText))
            result = applySpelling(result, spelling, rule.replacementText);
    }
    return result;
}

QString applyReplacements(const QString& text, const DataStore& store) {
    return applyReplacements(text, store.wordReplacements(/*enabledOnly=*/true));
}

}  // namespace quillsong::WordReplacementService
