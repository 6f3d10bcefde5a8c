#include "enhancement/model_output_filter.h"

#include "transcription/control_characters.h"

#include <QRegularExpression>

namespace quillsong {
namespace {

// Whether `inner` closes no `name` element it did not open, so that the outer tags
// belong together (not so for "<p>A</p><p>B</p>").
bool isBalanced(const QString& inner, const QString& name) {
    const QRegularExpression tag(QStringLiteral("<(/?)") + QRegularExpression::escape(name) +
                                 QStringLiteral("\\b[^>]*>"));
    int depth = 0;
    for (auto it = tag.globalMatch(inner); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(0).endsWith(QLatin1String("/>"))) continue;  // self-closing
        depth += m.captured(1).isEmpty() ? 1 : -1;
        if (depth < 0) return false;
    }
    return depth == 0;
}

}  // namespace

QString filterModelOutput(const QString& text) {
    static const QRegularExpression blocks[] = {
        QRegularExpression(QStringLiteral("(?s)<thinking>(.*?)</thinking>")),
        QRegularExpression(QStringLiteral("(?s)<think>(.*?)</think>")),
        QRegularExpression(QStringLiteral("(?s)<reasoning>(.*?)</reasoning>")),
    };
    // Anchored to the whole text: the answer is a single element.
    static const QRegularExpression wrapper(
        QRegularExpression::anchoredPattern(QStringLiteral("(?s)<([a-zA-Z][a-zA-Z0-9_]*)\\b[^>]*>(.*)</\\1>")));

    QString result = withoutControlCharacters(text);
    for (const QRegularExpression& block : blocks)
        if (block.isValid()) result.remove(block);
    result = result.trimmed();
    if (!wrapper.isValid()) return result;
    for (;;) {
        const QRegularExpressionMatch match = wrapper.match(result);
        if (!match.hasMatch() || !isBalanced(match.captured(2), match.captured(1))) break;
        result = match.captured(2).trimmed();
    }
    return result;
}

}  // namespace quillsong
