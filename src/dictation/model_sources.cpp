#include "dictation/model_sources.h"

#include "cloud/custom_model_manager.h"
#include "power_mode/power_mode_manager.h"

namespace quillsong::model_sources {

QList<TranscriptionModel> customModels() {
    QList<TranscriptionModel> models;
    for (const CustomCloudModel& model : CustomModelManager::shared().customModels()) models.append(model);
    return models;
}

std::optional<QString> defaultPowerModeModelName() {
    const auto mode = PowerModeManager::shared().getDefaultConfiguration();
    if (!mode || !mode->selectedTranscriptionModelName || mode->selectedTranscriptionModelName->isEmpty())
        return std::nullopt;
    return mode->selectedTranscriptionModelName;
}

void updateDefaultPowerModeModel(const QString& name) {
    PowerModeManager::shared().updateDefaultTranscriptionModel(name);
}

ModelSelectionSources selectionSources() {
    return {&customModels, &defaultPowerModeModelName, &updateDefaultPowerModeModel};
}

}  // namespace quillsong::model_sources
