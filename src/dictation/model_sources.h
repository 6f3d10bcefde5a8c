#pragma once
#include <QList>
#include <QString>
#include <optional>

#include "engines/local_model_library.h"
#include "model/catalog/transcription_model.h"

namespace quillsong {
class CustomModelManager;
class PowerModeManager;
}  // namespace quillsong

namespace quillsong::model_sources {

// The user's custom cloud models, in stored order.
QList<TranscriptionModel> customModels(const CustomModelManager& customModels);
// The transcription model name of the default Power Mode, if there is one.
std::optional<QString> defaultPowerModeModelName(const PowerModeManager& modes);
// Records `name` as the default Power Mode's transcription model (and saves the modes).
void updateDefaultPowerModeModel(PowerModeManager& modes, const QString& name);
// The three above over `customModels` and `modes` (both outlive the library), for the
// model library.
ModelSelectionSources selectionSources(CustomModelManager& customModels, PowerModeManager& modes);

}  // namespace quillsong::model_sources
