#include "file_transcription/transcript_records.h"

#include "dictation/prompt_detection_service.h"
#include "dictation/text/paragraph_formatter.h"
#include "model/store/data_store.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"

namespace quillsong {

namespace {
const Log& logger() {
    static const Log log("AudioTranscriptionManager");
    return log;
}

Transcription plainRecord(const TranscriptBasis& basis) {
    Transcription record;
    record.text = basis.text;
    record.audioDuration = basis.audioDuration;
    record.audioFileName = basis.audioFileName;
    record.transcriptionModelName = basis.model.displayName();
    record.transcriptionProviderName = toText(basis.model.provider());
    record.transcriptionDuration = basis.transcriptionDuration;
    if (basis.powerMode) {
        record.powerModeName = basis.powerMode->name;
        record.powerModeEmoji = basis.powerMode->emoji;
        record.powerModeId = canonicalUuidText(basis.powerMode->id);
    }
    record.transcriptionStatus = TranscriptionStatus::pending;
    return record;
}
}  // namespace

QCoro::Task<std::optional<EnhancementResult>> tryEnhancement(DictationEnhancement* enhancement, QString input,
                                                             CancellationToken token) {
    if (!enhancement) co_return std::nullopt;
    try {
        auto enhancing = enhancement->enhance(input, token);
        EnhancementResult result = co_await std::move(enhancing);
        co_return result;
    } catch (const EnhancementError& error) {
        logger().error(QStringLiteral("AI Processing failed: %1").arg(error.description()));
    }
    co_return std::nullopt;
}

SavedTranscript saveTranscript(DataStore* store, const TranscriptBasis& basis, DictationEnhancement* enhancement,
                               const std::optional<EnhancementResult>& enhanced) {
    SavedTranscript out;
    if (!store) {
        out.record = plainRecord(basis);
        out.saveError = QStringLiteral("The history store is not available");
        return out;
    }
    if (enhancement && enhanced) {
        const std::optional<QUuid> presetId = enhancement->selectedPresetId();
        const std::optional<RewritePreset> preset = presetId ? enhancement->fetchPreset(*presetId) : std::nullopt;
        QString text = enhanced->text;
        if (preset && preset->id == PromptDetectionService::assistantPresetId &&
            UserDefaults::standard().boolValue(QStringLiteral("IsTextFormattingEnabled")))
            text = formatParagraphs(text);
        Transcription record = plainRecord(basis);
        record.enhancedText = text;
        record.aiEnhancementModelName = enhancement->currentModel();
        record.aiProviderName = enhancement->providerDisplayName();
        record.promptName = enhanced->presetName;
        record.enhancementDuration = enhanced->duration;
        record.aiRequestSystemMessage = enhancement->lastSystemMessageSent();
        record.aiRequestUserMessage = enhancement->lastUserMessageSent();
        TranscriptionVariation variation;
        variation.presetId = preset ? preset->variationPresetId() : QStringLiteral("regular");
        variation.presetDisplayName = enhanced->presetName.value_or(preset ? preset->name : QStringLiteral("Regular"));
        variation.text = text;
        variation.aiModelName = record.aiEnhancementModelName;
        variation.aiProviderName = record.aiProviderName;
        variation.processingDuration = enhanced->duration;
        variation.aiRequestSystemMessage = record.aiRequestSystemMessage;
        variation.aiRequestUserMessage = record.aiRequestUserMessage;
        Transcription attempt = record;
        if (store->batch([&] { return store->insert(attempt) && store->addVariation(attempt, variation); })) {
            out.record = attempt;
            out.saved = true;
            out.enhanced = true;
            return out;
        }
        logger().error(QStringLiteral("AI Processing failed: %1").arg(store->lastError()));
    }
    out.record = plainRecord(basis);
    out.saved = store->insert(out.record);
    if (!out.saved) out.saveError = store->lastError();
    return out;
}

}  // namespace quillsong
