#pragma once
#include "dictation/dictation_seams.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace quillsong {

// Switches AI enhancement to the assistant preset for one dictation when the text
// holds an assistant trigger word, and puts the previous settings back afterwards.
class PromptDetectionService {
public:
    // The built-in assistant preset.
    static const QUuid assistantPresetId;

    struct PromptDetectionResult {
        bool shouldEnableAI = false;
        std::optional<QUuid> selectedPromptId;
        QString processedText;
        std::optional<QString> detectedTriggerWord;
        bool originalEnhancementState = false;
        std::optional<QUuid> originalPromptId;
    };

    PromptDetectionResult analyzeText(const QString& text, const DictationEnhancement& service) const;
    void applyDetectionResult(const PromptDetectionResult& result, DictationEnhancement& service) const;
    void restoreOriginalSettings(const PromptDetectionResult& result, DictationEnhancement& service) const;
};

}  // namespace quillsong
