#include "enhancement/trigger_words.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace quillsong::TriggerWords {

namespace {

const QString kTrailingPunctuation = QStringLiteral(",.!?;:");

// The first code point of the text from `at` on.
char32_t codePointAt(const QString& text, qsizetype at) {
    const QChar c = text.at(at);
    if (c.isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(c, text.at(at + 1));
    return c.unicode();
}

// Whether the whole character (grapheme cluster) that starts at `at` is a letter or
// a number, judged by its base code point.
bool isLetterOrNumberAt(const QString& text, qsizetype at) { return QChar::isLetterOrNumber(codePointAt(text, at)); }

// The start of the grapheme cluster that ends at `end`.
qsizetype graphemeStartBefore(const QString& text, qsizetype end) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(end);
    const qsizetype start = finder.toPreviousBoundary();
    return start < 0 ? end - 1 : start;
}

// The remainder with its first character upper-cased.
QString capitalised(const QString& text) {
    if (text.isEmpty()) return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = finder.toNextBoundary();
    if (end <= 0) end = 1;
    return text.left(end).toUpper() + text.mid(end);
}

}  // namespace

std::optional<QString> stripTrailingTriggerWord(const QString& text, const QString& word) {
    QString result = text.trimmed();
    while (!result.isEmpty() && kTrailingPunctuation.contains(result.back())) result.chop(1);
    const QString needle = word.toLower().trimmed();
    // Case-insensitive comparison that keeps positions in the original text.
    if (needle.isEmpty() || !result.endsWith(needle, Qt::CaseInsensitive)) return std::nullopt;
    const qsizetype at = result.size() - needle.size();
    if (at > 0 && isLetterOrNumberAt(result, graphemeStartBefore(result, at))) return std::nullopt;
    static const QRegularExpression trailingRun(QStringLiteral("[,\\.!\\?;:\\s]+$"));
    QString remainder = result.left(at);
    remainder.remove(trailingRun);
    remainder = remainder.trimmed();
    return capitalised(remainder);
}

std::optional<QString> stripLeadingTriggerWord(const QString& text, const QString& word) {
    const QString trimmed = text.trimmed();
    const QString needle = word.toLower();
    if (needle.isEmpty() || !trimmed.startsWith(needle, Qt::CaseInsensitive)) return std::nullopt;
    const qsizetype at = needle.size();
    if (at >= trimmed.size()) return QString();
    if (isLetterOrNumberAt(trimmed, at)) return std::nullopt;
    static const QRegularExpression leadingRun(QStringLiteral("^[,\\.!\\?;:\\s]+"));
    QString remainder = trimmed.mid(at);
    remainder.remove(leadingRun);
    remainder = remainder.trimmed();
    return capitalised(remainder);
}

std::optional<Match> detectAndStripTriggerWord(const QString& text, const QStringList& words) {
    QStringList candidates;
    for (const QString& w : words) {
        const QString trimmed = w.trimmed();
        if (!trimmed.isEmpty()) candidates.append(trimmed);
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const QString& a, const QString& b) { return a.size() > b.size(); });

    for (const QString& word : candidates) {
        if (const auto stripped = stripTrailingTriggerWord(text, word)) {
            const auto both = stripLeadingTriggerWord(*stripped, word);
            return Match{word, both.value_or(*stripped)};
        }
    }
    for (const QString& word : candidates) {
        if (const auto stripped = stripLeadingTriggerWord(text, word)) {
            const auto both = stripTrailingTriggerWord(*stripped, word);
            return Match{word, both.value_or(*stripped)};
        }
    }
    return std::nullopt;
}

}  // namespace quillsong::TriggerWords
