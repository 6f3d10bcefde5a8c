#include "dictation/dictation_text.h"

#include "dictation/text/paragraph_formatter.h"
#include "dictation/text/word_replacement_service.h"
#include "model/store/data_store.h"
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

ReplacementRules::ReplacementRules(const DataStore* store) : m_store(store) {
    if (m_store) m_changed = QObject::connect(m_store, &DataStore::wordReplacementsChanged, [this] { m_rules.reset(); });
}

ReplacementRules::~ReplacementRules() { QObject::disconnect(m_changed); }

const QList<WordReplacement>& ReplacementRules::rules() {
    if (!m_rules) m_rules = m_store ? m_store->wordReplacements(true) : QList<WordReplacement>{};
    return *m_rules;
}

QString processTranscript(const QString& filteredText, const QList<WordReplacement>& rules) {
    QString text = filteredText.trimmed();
    if (UserDefaults::standard().boolValue(QStringLiteral("IsTextFormattingEnabled"))) {
        text = formatParagraphs(text);
        logger().notice(QStringLiteral("📝 Formatted transcript: %1").arg(text));
    }
    text = WordReplacementService::applyReplacements(text, rules);
    logger().notice(QStringLiteral("📝 WordReplacement: %1").arg(text));
    return text;
}

}  // namespace quillsong
