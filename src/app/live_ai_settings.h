#pragma once
#include "power_mode/power_mode_session_manager.h"

namespace quillsong {

class AIService;
class AIEnhancementService;

// A Power Mode's language-model settings written into the running services, so that
// the next enhancement uses them (not only the settings file).
class LiveAISettings final : public PowerModeAISettings {
public:
    LiveAISettings(AIService& ai, AIEnhancementService& enhancement) : m_ai(ai), m_enhancement(enhancement) {}
    void setUseScreenCaptureContext(bool use) override;
    void setUseClipboardContext(bool use) override;
    void setSelectedProvider(const QString& provider) override;
    void selectModel(const QString& model) override;

private:
    AIService& m_ai;
    AIEnhancementService& m_enhancement;
};

}  // namespace quillsong
