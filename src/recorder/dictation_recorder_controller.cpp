#include "recorder/dictation_recorder_controller.h"

#include "audio/recorder.h"
#include "dictation/dictation_controller.h"
#include "engines/local_model_library.h"
#include "model/model_provider.h"
#include "power_mode/power_mode_manager.h"
#include "recorder/mini_recorder.h"
#include "recorder/notch_recorder.h"

namespace quillsong {

namespace {
RecorderPreset toRecorderPreset(const RewritePreset& preset) {
    return RecorderPreset{preset.id,         preset.name,    preset.icon, preset.presetDescription,
                          preset.isFavorite, preset.isHidden};
}
}  // namespace

RecorderOverlayManagers installRecorderOverlays(DictationController& state, RecorderController* controller) {
    auto mini = std::make_unique<MiniWindowManager>(controller);
    auto notch = std::make_unique<NotchWindowManager>(controller);
    const RecorderOverlayManagers managers{mini.get(), notch.get()};
    state.setRecorderOverlays(std::move(mini), std::move(notch));
    return managers;
}

DictationRecorderController::DictationRecorderController(DictationController& controller, PowerModeManager& modes,
                                                         QObject* parent)
    : RecorderController(parent), m_controller(controller), m_modes(modes) {
    connect(&controller, &DictationController::recordingStateChanged, this, &RecorderController::recordingStateChanged);
    connect(&controller.recorder(), &audio::Recorder::audioMeterChanged, this, &RecorderController::audioMeterChanged);
    connect(&modes, &PowerModeManager::configurationsChanged, this, &RecorderController::powerModesChanged);
}

RecordingState DictationRecorderController::recordingState() const { return m_controller.recordingState(); }

AudioMeter DictationRecorderController::audioMeter() const {
    const audio::AudioMeter meter = m_controller.recorder().audioMeter();
    return AudioMeter{meter.averagePower, meter.peakPower};
}

QString DictationRecorderController::partialTranscript() const { return m_controller.partialTranscript(); }

QString DictationRecorderController::awaitedService() const {
    const std::optional<TranscriptionModel> model = m_controller.models().currentTranscriptionModel();
    if (!model) return {};
    if (model->provider() == ModelProvider::custom) return model->displayName();
    return isCloudProvider(model->provider()) ? displayName(model->provider()) : QString();
}

bool DictationRecorderController::isEnhancementEnabled() const {
    const DictationEnhancement* service = m_controller.enhancementService();
    return service && service->isEnhancementEnabled();
}

void DictationRecorderController::setEnhancementEnabled(bool enabled) {
    if (DictationEnhancement* service = m_controller.enhancementService()) {
        service->setEnhancementEnabled(enabled);
        Q_EMIT enhancementChanged();
    }
}

std::optional<QUuid> DictationRecorderController::selectedPresetId() const {
    const DictationEnhancement* service = m_controller.enhancementService();
    return service ? service->selectedPresetId() : std::nullopt;
}

QList<RecorderPreset> DictationRecorderController::fetchAllPresets() const {
    QList<RecorderPreset> presets;
    if (const DictationEnhancement* service = m_controller.enhancementService())
        for (const RewritePreset& preset : service->fetchAllPresets()) presets.append(toRecorderPreset(preset));
    return presets;
}

std::optional<RecorderPreset> DictationRecorderController::fetchPreset(const QUuid& id) const {
    const DictationEnhancement* service = m_controller.enhancementService();
    if (!service) return std::nullopt;
    if (const auto preset = service->fetchPreset(id)) return toRecorderPreset(*preset);
    return std::nullopt;
}

void DictationRecorderController::selectPreset(const RecorderPreset& preset) {
    if (DictationEnhancement* service = m_controller.enhancementService()) {
        service->setSelectedPresetId(preset.id);
        Q_EMIT selectedPresetIdChanged();
        Q_EMIT enhancementChanged();
    }
}

QList<RecorderPowerMode> DictationRecorderController::powerModes() const {
    QList<RecorderPowerMode> modes;
    for (const PowerModeConfig& config : m_modes.configurations())
        modes.append(RecorderPowerMode{config.id.toString(QUuid::WithoutBraces), config.name, config.emoji});
    return modes;
}

std::optional<RecorderPowerMode> DictationRecorderController::activePowerMode() const {
    const auto active = m_controller.powerMode().activeConfiguration();
    if (!active) return std::nullopt;
    return RecorderPowerMode{active->id.toString(QUuid::WithoutBraces), active->name, active->emoji};
}

void DictationRecorderController::cancelRecording() { m_controller.cancelRecording(); }

void DictationRecorderController::activatePowerMode(const QString& id) {
    const QUuid uuid(id);
    if (uuid.isNull()) return;
    [](QPointer<DictationRecorderController> self, QUuid uuid) -> QCoro::Task<void> {
        if (!self) co_return;
        auto applying = self->m_controller.powerMode().applyConfigurationForCurrentApp(uuid);
        co_await std::move(applying);
        if (self) Q_EMIT self->powerModesChanged();
    }(QPointer<DictationRecorderController>(this), uuid);
}

}  // namespace quillsong
