#pragma once
#include "model/catalog/transcription_model.h"

#include <QList>

namespace quillsong {

namespace PredefinedModels {
// The 27 built-in model descriptions in catalogue order, built once per process
// (each with a fresh id); every call returns the same list.
const QList<TranscriptionModel>& models();
// The first catalogue model with this name, or none.
std::optional<TranscriptionModel> model(const QString& name);
// The language table of a model: English when not multilingual, else by provider
// (the system transcriber's, Soniox's, or the full table).
LanguageTable languageDictionary(bool isMultilingual, ModelProvider provider);
}  // namespace PredefinedModels

namespace detail {
QList<TranscriptionModel> buildPredefinedModels();
}

}  // namespace quillsong
