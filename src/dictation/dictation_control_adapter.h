#pragma once
// The dictation controller as the hotkeys and the recorder-only shortcuts see it.
#include "input/dictation_control.h"

#include <memory>

namespace quillsong {

class DictationController;
class DictationEnhancement;

// Presets and the enhancement switch of the controller's enhancement service.
class EnhancementControlAdapter final : public EnhancementControl {
public:
    explicit EnhancementControlAdapter(DictationEnhancement& service) : m_service(service) {}
    bool isEnhancementEnabled() const override;
    void setEnhancementEnabled(bool enabled) override;
    QList<QUuid> fetchAllPresets() const override;
    std::optional<QUuid> fetchPreset(const QUuid& id) const override;
    void selectPreset(const QUuid& id) override;

private:
    DictationEnhancement& m_service;
};

class DictationControlAdapter final : public DictationControl {
    Q_OBJECT
public:
    explicit DictationControlAdapter(DictationController& controller, QObject* parent = nullptr);

    RecordingState recordingState() const override;
    bool isMiniRecorderVisible() const override;
    void handleToggleMiniRecorder() override;
    void handleHeldKeyReleased() override;
    void toggleMiniRecorder(std::optional<QUuid> powerModeId) override;
    void cancelRecording() override;
    EnhancementControl* enhancementService() const override { return m_enhancement.get(); }

private:
    DictationController& m_controller;
    std::unique_ptr<EnhancementControlAdapter> m_enhancement;
};

}  // namespace quillsong
