#include "dictation/dictation_text.h"

#include "dictation/text/paragraph_formatter.h"
#include "dictation/text/word_replacement_service.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"

#include <QRegularExpression>

namespace quillsong {

namespace {
const Log& logger() {
    static const Log log("WhisperState");
    return log;
}
}  // namespace

bool hasLetterOrDigit(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("[a-zA-Z0-9\\p{L}\\p{N}]"));
    return pattern.match(text).hasMatch();
}

QString processTranscript(const QString& filteredText, const DataStore* store) {
    QString text = filteredText.trimmed();
    if (UserDefaults::standard().boolValue(QStringLiteral("IsTextFormattingEnabled"))) {
        text = formatParagraphs(text);
        logger().notice(QStringLiteral("📝 Formatted transcript: %1").arg(text));
    }
    if (store) text = WordReplacementService::applyReplacements(text, *store);
    logger().notice(QStringLiteral("📝 WordReplacement: %1").arg(text));
    return text;
}

}  // namespace quillsong
