/*
 * Keeps the built-in model list and answers lookups by exact name, returning a copy of the match
 * or nothing.
 */
#include "model/catalog/predefined_models.h"

#include "model/catalog/languages.h"

namespace quillsong::PredefinedModels {

const QList<TranscriptionModel>& models() {
    static const QList<TranscriptionModel> list = detail::buildPredefinedModels();
    return list;
}

std::optional<TranscriptionModel> model(const QString& name) {
    for (const auto& m : models())
        if (m.name() == name) return m;
    return std::nullopt;
}

LanguageTable languageDictionary(bool isMultilingual, ModelProvider provider) {
    if (!isMultilingual) return englishLanguageTable();
    const QString text = toText(provider);
    // The choice rests on the provider's text value; if that text changes, the model falls through
    // to the full table.
    if (text == QLatin1String("Native Apple")) return appleLanguageTable();
    if (text == QLatin1String("Soniox")) return sonioxLanguageTable();
    return fullLanguageTable();
}

}  // namespace quillsong::PredefinedModels
