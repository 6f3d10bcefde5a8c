#include "dictation/model_sources.h"

namespace quillsong::model_sources {

QList<TranscriptionModel> customModels() { return {}; }
std::optional<QString> defaultPowerModeModelName() { return std::nullopt; }
void updateDefaultPowerModeModel(const QString&) {}

}  // namespace quillsong::model_sources
