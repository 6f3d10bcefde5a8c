#pragma once
#include <QList>
#include <QString>
#include <optional>

#include "engines/local_model_library.h"
#include "model/catalog/transcription_model.h"

namespace quillsong::model_sources {

// The user's custom cloud models, in stored order.
QList<TranscriptionModel> customModels();
// The transcription model name of the default Power Mode, if there is one.
std::optional<QString> defaultPowerModeModelName();
// Records `name` as the default Power Mode's transcription model (and saves the modes).
void updateDefaultPowerModeModel(const QString& name);
// The three above, for the model library.
ModelSelectionSources selectionSources();

}  // namespace quillsong::model_sources
