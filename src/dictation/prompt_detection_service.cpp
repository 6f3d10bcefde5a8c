#include "dictation/prompt_detection_service.h"

#include "platform/log/log.h"

namespace quillsong {

namespace {
const Log& promptDetectionServiceLog() {
    static const Log log("promptdetection");
    return log;
}
}  // namespace

const QUuid PromptDetectionService::assistantPresetId{QStringLiteral("00000000-0000-0000-0000-000000000002")};

PromptDetectionService::PromptDetectionResult PromptDetectionService::analyzeText(
    const QString& text, const DictationEnhancement& service) const {
    PromptDetectionResult result;
    result.originalEnhancementState = service.isEnhancementEnabled();
    result.originalPromptId = service.selectedPresetId();
    result.processedText = text;
    if (const auto match = service.detectAssistantTrigger(text)) {
        result.shouldEnableAI = true;
        result.selectedPromptId = assistantPresetId;
        result.processedText = match->processedText;
        result.detectedTriggerWord = match->word;
        promptDetectionServiceLog().notice(QStringLiteral("Detected trigger word: %1").arg(match->word));
    }
    return result;
}

void PromptDetectionService::applyDetectionResult(const PromptDetectionResult& result,
                                                  DictationEnhancement& service) const {
    if (!result.shouldEnableAI) return;
    if (!service.isEnhancementEnabled()) service.setEnhancementEnabled(true);
    if (result.selectedPromptId) service.setSelectedPresetId(result.selectedPromptId);
}

void PromptDetectionService::restoreOriginalSettings(const PromptDetectionResult& result,
                                                     DictationEnhancement& service) const {
    if (service.isEnhancementEnabled() != result.originalEnhancementState)
        service.setEnhancementEnabled(result.originalEnhancementState);
    if (result.originalPromptId && result.originalPromptId != service.selectedPresetId())
        service.setSelectedPresetId(result.originalPromptId);
}

}  // namespace quillsong
