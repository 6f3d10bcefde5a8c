#include "dictation/text/text_insertion_formatter.h"

#include <QList>
#include <QStringList>
#include <QTextBoundaryFinder>

namespace quillsong::TextInsertionFormatter {
namespace {

// The first grapheme cluster of `text`.
QString firstGrapheme(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = finder.toNextBoundary();
    return end > 0 ? text.left(end) : text;
}

char32_t firstCodePoint(const QString& grapheme) { return grapheme.isEmpty() ? 0 : grapheme.toUcs4().value(0); }

bool isWhiteSpace(const QString& grapheme) { return QChar::isSpace(firstCodePoint(grapheme)); }
bool isPunctuation(const QString& grapheme) { return QChar::isPunct(firstCodePoint(grapheme)); }
bool isLetter(const QString& grapheme) { return QChar::isLetter(firstCodePoint(grapheme)); }
bool isNumber(const QString& grapheme) { return QChar::isNumber(firstCodePoint(grapheme)); }
bool isUpperCase(const QString& grapheme) { return QChar::isUpper(firstCodePoint(grapheme)); }

QString trimSpacesAndTabs(const QString& text) {
    qsizetype begin = 0, end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(text[begin])) ++begin;
    while (end > begin && blank(text[end - 1])) --end;
    return text.mid(begin, end - begin);
}

QString lastGrapheme(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    const qsizetype start = finder.toPreviousBoundary();
    return start >= 0 ? text.mid(start) : text;
}

}  // namespace

bool isAtSentenceStart(const CursorContext& context) {
    if (context.textBefore.trimmed().isEmpty()) return true;
    const QString trimmed = trimSpacesAndTabs(context.textBefore);
    if (trimmed.isEmpty()) return true;
    const QString last = lastGrapheme(trimmed);
    return last == QLatin1String(".") || last == QLatin1String("!") || last == QLatin1String("?") ||
           last == QLatin1String("\n");
}

QString applyCapitalization(const QString& text, const CursorContext& context) {
    if (text.isEmpty()) return text;
    const QString first = firstGrapheme(text);
    const QString rest = text.mid(first.size());
    if (isAtSentenceStart(context)) return first.toUpper() + rest;

    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end > 0; start = end, end = finder.toNextBoundary()) {
        const QString grapheme = text.mid(start, end - start);
        if (isWhiteSpace(grapheme) || isPunctuation(grapheme)) break;  // end of the first word
        if (isUpperCase(grapheme)) continue;
        if (isLetter(grapheme)) return first.toLower() + rest;
    }
    return text;
}

QString applySpacing(const QString& text, const CursorContext& context) {
    QString result = text;
    if (const auto& before = context.charBeforeCursor; before && !isWhiteSpace(*before)) {
        static const QStringList joiners{QStringLiteral("."), QStringLiteral("!"), QStringLiteral("?"),
                                         QStringLiteral(","), QStringLiteral(";"), QStringLiteral(":"),
                                         QStringLiteral("-")};
        if (joiners.contains(*before) || isLetter(*before) || isNumber(*before)) result.prepend(QLatin1Char(' '));
    }
    if (const auto& after = context.charAfterCursor) {
        if (isWhiteSpace(*after) || isPunctuation(*after)) return result;
        if (result.isEmpty() || !QChar::isSpace(result.back().unicode())) result.append(QLatin1Char(' '));
    } else {
        result.append(QLatin1Char(' '));
    }
    return result;
}

QString fitForInsertion(const QString& text, bool appendTrailingSpace, const std::optional<CursorContext>& context) {
    if (!appendTrailingSpace) return text;
    if (!context) return text + QLatin1Char(' ');
    return applySpacing(applyCapitalization(text, *context), *context);
}

}  // namespace quillsong::TextInsertionFormatter
