#pragma once
// The overlays' view of the dictation controller, its enhancement service and the
// Power Modes.
#include "recorder/recorder_controller.h"

namespace quillsong {

class MiniWindowManager;
class NotchWindowManager;
class DictationController;
class PowerModeManager;

// The two overlay styles over `controller`, handed to `state`, which owns them.
struct RecorderOverlayManagers {
    MiniWindowManager* mini = nullptr;
    NotchWindowManager* notch = nullptr;
};
RecorderOverlayManagers installRecorderOverlays(DictationController& state, RecorderController* controller);

class DictationRecorderController final : public RecorderController {
    Q_OBJECT
public:
    // The overlays list the Power Modes of `modes`.
    DictationRecorderController(DictationController& controller, PowerModeManager& modes, QObject* parent = nullptr);

    RecordingState recordingState() const override;
    AudioMeter audioMeter() const override;
    QString partialTranscript() const override;
    QString awaitedService() const override;

    bool isEnhancementEnabled() const override;
    void setEnhancementEnabled(bool enabled) override;
    std::optional<QUuid> selectedPresetId() const override;
    QList<RecorderPreset> fetchAllPresets() const override;
    std::optional<RecorderPreset> fetchPreset(const QUuid& id) const override;
    void selectPreset(const RecorderPreset& preset) override;

    QList<RecorderPowerMode> powerModes() const override;
    std::optional<RecorderPowerMode> activePowerMode() const override;
    void activatePowerMode(const QString& id) override;
    void cancelRecording() override;

private:
    DictationController& m_controller;
    PowerModeManager& m_modes;
};

}  // namespace quillsong
