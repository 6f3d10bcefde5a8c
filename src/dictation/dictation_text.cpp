#include "dictation/dictation_text.h"

#include "dictation/prompt_detection_service.h"
#include "dictation/text/paragraph_formatter.h"
#include "dictation/text/word_replacement_service.h"
#include "model/store/data_store.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"
#include "model/settings/settings_keys.h"

#include <QRegularExpression>

namespace quillsong {

namespace {
const Log& dictationTextLog() {
    static const Log log("DictationController");
    return log;
}
}  // namespace

bool hasLetterOrDigit(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("[a-zA-Z0-9\\p{L}\\p{N}]"));
    return pattern.match(text).hasMatch();
}

ReplacementRules::ReplacementRules(const DataStore* store) : m_store(store) {
    if (m_store)
        m_changed = QObject::connect(m_store, &DataStore::wordReplacementsChanged, [this] { m_rules.reset(); });
}

ReplacementRules::~ReplacementRules() { QObject::disconnect(m_changed); }

const QList<WordReplacement>& ReplacementRules::rules() {
    if (!m_rules) m_rules = m_store ? m_store->wordReplacements(true) : QList<WordReplacement>{};
    return *m_rules;
}

QString processTranscript(const QString& filteredText, const QList<WordReplacement>& rules,
                          const UserDefaults& defaults) {
    QString text = filteredText.trimmed();
    if (defaults.boolValue(settings::isTextFormattingEnabled)) {
        text = formatParagraphs(text);
        dictationTextLog().notice(QStringLiteral("📝 Formatted transcript: %1 characters").arg(text.size()));
    }
    text = WordReplacementService::applyReplacements(text, rules);
    dictationTextLog().notice(QStringLiteral("📝 WordReplacement: %1 characters").arg(text.size()));
    return text;
}

TranscriptionVariation applyEnhancement(Transcription& entry, const DictationEnhancement& enhancement,
                                        const EnhancementResult& result, const UserDefaults& defaults) {
    const std::optional<QUuid> selectedId = enhancement.selectedPresetId();
    const std::optional<RewritePreset> preset = selectedId ? enhancement.fetchPreset(*selectedId) : std::nullopt;
    QString text = result.text;
    if (preset && preset->id == PromptDetectionService::assistantPresetId &&
        defaults.boolValue(settings::isTextFormattingEnabled))
        text = formatParagraphs(text);
    entry.enhancedText = text;
    entry.aiEnhancementModelName = enhancement.currentModel();
    entry.aiProviderName = enhancement.providerDisplayName();
    entry.promptName = result.presetName;
    entry.enhancementDuration = result.duration;
    entry.aiRequestSystemMessage = enhancement.lastSystemMessageSent();
    entry.aiRequestUserMessage = enhancement.lastUserMessageSent();
    TranscriptionVariation variation;
    variation.presetId = preset ? preset->variationPresetId() : QStringLiteral("regular");
    variation.presetDisplayName = result.presetName.value_or(preset ? preset->name : QStringLiteral("Regular"));
    variation.text = text;
    variation.aiModelName = entry.aiEnhancementModelName;
    variation.aiProviderName = entry.aiProviderName;
    variation.processingDuration = result.duration;
    variation.aiRequestSystemMessage = entry.aiRequestSystemMessage;
    variation.aiRequestUserMessage = entry.aiRequestUserMessage;
    return variation;
}

}  // namespace quillsong
