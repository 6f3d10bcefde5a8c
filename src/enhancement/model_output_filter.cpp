#include "enhancement/model_output_filter.h"

#include <QRegularExpression>

namespace quillsong {

QString filterModelOutput(const QString& text) {
    static const QRegularExpression blocks[] = {
        QRegularExpression(QStringLiteral("(?s)<thinking>(.*?)</thinking>")),
        QRegularExpression(QStringLiteral("(?s)<think>(.*?)</think>")),
        QRegularExpression(QStringLiteral("(?s)<reasoning>(.*?)</reasoning>")),
    };
    // Anchored to the whole text: the answer is a single element.
    static const QRegularExpression wrapper(
        QRegularExpression::anchoredPattern(QStringLiteral("(?s)<([a-zA-Z][a-zA-Z0-9_]*)\\b[^>]*>(.*)</\\1>")));

    QString result = text;
    for (const QRegularExpression& block : blocks)
        if (block.isValid()) result.remove(block);
    result = result.trimmed();
    if (!wrapper.isValid()) return result;
    for (;;) {
        const QRegularExpressionMatch match = wrapper.match(result);
        if (!match.hasMatch()) break;
        result = match.captured(2).trimmed();
    }
    return result;
}

}  // namespace quillsong
