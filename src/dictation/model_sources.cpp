#include "dictation/model_sources.h"

#include "cloud/custom_model_manager.h"
#include "power_mode/power_mode_manager.h"

namespace quillsong::model_sources {

QList<TranscriptionModel> customModels(const CustomModelManager& customModels) {
    QList<TranscriptionModel> models;
    for (const CustomCloudModel& model : customModels.customModels()) models.append(model);
    return models;
}

std::optional<QString> defaultPowerModeModelName(const PowerModeManager& modes) {
    const auto mode = modes.getDefaultConfiguration();
    if (!mode || !mode->selectedTranscriptionModelName || mode->selectedTranscriptionModelName->isEmpty())
        return std::nullopt;
    return mode->selectedTranscriptionModelName;
}

void updateDefaultPowerModeModel(PowerModeManager& modes, const QString& name) {
    modes.updateDefaultTranscriptionModel(name);
}

ModelSelectionSources selectionSources(CustomModelManager& custom, PowerModeManager& modes) {
    return {[&custom] { return customModels(custom); }, [&modes] { return defaultPowerModeModelName(modes); },
            [&modes](const QString& name) { updateDefaultPowerModeModel(modes, name); }};
}

}  // namespace quillsong::model_sources
