#include "dictation/dictation_control_adapter.h"

#include "dictation/dictation_controller.h"

namespace quillsong {

bool EnhancementControlAdapter::isEnhancementEnabled() const { return m_service.isEnhancementEnabled(); }
void EnhancementControlAdapter::setEnhancementEnabled(bool enabled) { m_service.setEnhancementEnabled(enabled); }

QList<QUuid> EnhancementControlAdapter::fetchAllPresets() const {
    QList<QUuid> ids;
    for (const RewritePreset& preset : m_service.fetchAllPresets()) ids.append(preset.id);
    return ids;
}

std::optional<QUuid> EnhancementControlAdapter::fetchPreset(const QUuid& id) const {
    if (const auto preset = m_service.fetchPreset(id)) return preset->id;
    return std::nullopt;
}

void EnhancementControlAdapter::selectPreset(const QUuid& id) { m_service.setSelectedPresetId(id); }

DictationControlAdapter::DictationControlAdapter(DictationController& controller, QObject* parent)
    : DictationControl(parent), m_controller(controller) {
    if (DictationEnhancement* service = controller.enhancementService())
        m_enhancement = std::make_unique<EnhancementControlAdapter>(*service);
    connect(&controller, &DictationController::miniRecorderVisibilityChanged, this,
            &DictationControl::miniRecorderVisibilityChanged);
}

RecordingState DictationControlAdapter::recordingState() const { return m_controller.recordingState(); }
bool DictationControlAdapter::isMiniRecorderVisible() const { return m_controller.isMiniRecorderVisible(); }
void DictationControlAdapter::handleToggleMiniRecorder() { m_controller.handleToggleMiniRecorder(); }
void DictationControlAdapter::handleHeldKeyReleased() { m_controller.handleHeldKeyReleased(); }

void DictationControlAdapter::toggleMiniRecorder(std::optional<QUuid> powerModeId) {
    m_controller.toggleMiniRecorder(powerModeId);  // runs on; the hotkeys do not wait
}

void DictationControlAdapter::cancelRecording() { m_controller.cancelRecording(); }

}  // namespace quillsong
