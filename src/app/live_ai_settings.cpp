#include "app/live_ai_settings.h"

#include "enhancement/ai_enhancement_service.h"
#include "enhancement/ai_service.h"

namespace quillsong {

void LiveAISettings::setUseScreenCaptureContext(bool use) { m_enhancement.setUseScreenCaptureContext(use); }
void LiveAISettings::setUseClipboardContext(bool use) { m_enhancement.setUseClipboardContext(use); }

void LiveAISettings::setSelectedProvider(const QString& provider) {
    if (const std::optional<AIProvider> known = aiProviderFromText(provider)) m_ai.setSelectedProvider(*known);
}

void LiveAISettings::selectModel(const QString& model) {
    if (!model.isEmpty()) m_ai.selectModel(model);
}

}  // namespace quillsong
