#include "power_mode/power_mode_validation.h"

#include "engines/local_model_library.h"
#include "model/credentials/api_key_manager.h"
#include "power_mode/power_mode_manager.h"

#include <algorithm>

namespace quillsong {

using Kind = PowerModeValidationError::Kind;

QString PowerModeValidationError::id() const {
    switch (kind) {
    case Kind::emptyName: return QStringLiteral("emptyName");
    case Kind::duplicateName: return QStringLiteral("duplicateName");
    case Kind::transcriptionModelNotSelected: return QStringLiteral("transcriptionModelNotSelected");
    case Kind::transcriptionModelNotDownloaded: return QStringLiteral("transcriptionModelNotDownloaded");
    case Kind::transcriptionAPIKeyMissing: return QStringLiteral("transcriptionAPIKeyMissing");
    case Kind::duplicateAppTrigger: return QStringLiteral("duplicateAppTrigger");
    case Kind::duplicateWebsiteTrigger: return QStringLiteral("duplicateWebsiteTrigger");
    }
    return {};
}

QString PowerModeValidationError::message() const {
    switch (kind) {
    case Kind::emptyName: return QStringLiteral("Mode name cannot be empty.");
    case Kind::duplicateName: return QStringLiteral("A Mode with the name '%1' already exists.").arg(first);
    case Kind::transcriptionModelNotSelected: return QStringLiteral("Select a transcription model.");
    case Kind::transcriptionModelNotDownloaded: return QStringLiteral("Download a transcription model to continue.");
    case Kind::transcriptionAPIKeyMissing: return QStringLiteral("Add an API key for %1 to continue.").arg(first);
    case Kind::duplicateAppTrigger:
        return QStringLiteral("The app '%1' is already configured in the '%2' Mode.").arg(first, second);
    case Kind::duplicateWebsiteTrigger:
        return QStringLiteral("The website '%1' is already configured in the '%2' Mode.").arg(first, second);
    }
    return {};
}

PowerModeModelFacts PowerModeModelFacts::from(const LocalModelLibrary& models, const APIKeyManager* keys) {
    PowerModeModelFacts facts;
    facts.allAvailableModels = models.allAvailableModels();
    for (const WhisperModel& model : models.availableModels()) facts.downloadedLocalModels.append(model.name);
    const LocalModelLibrary* library = &models;
    facts.isParakeetModelDownloaded = [library](const QString& name) {
        return library->isParakeetModelDownloaded(name);
    };
    facts.hasUsableAPIKey = [keys](const QString& provider) {
        return keys && keys->environmentKeyValidation(provider);
    };
    return facts;
}

namespace {
std::optional<PowerModeValidationError> modelProblem(const PowerModeConfig& candidate,
                                                     const PowerModeModelFacts& facts) {
    if (!candidate.selectedTranscriptionModelName)
        return PowerModeValidationError{Kind::transcriptionModelNotSelected, {}, {}};
    const QString& name = *candidate.selectedTranscriptionModelName;
    const auto model = std::find_if(facts.allAvailableModels.begin(), facts.allAvailableModels.end(),
                                    [&](const TranscriptionModel& m) { return m.name() == name; });
    if (model == facts.allAvailableModels.end())
        return PowerModeValidationError{Kind::transcriptionModelNotSelected, {}, {}};
    const ModelProvider provider = model->provider();
    switch (provider) {
    case ModelProvider::local:
        if (!facts.downloadedLocalModels.contains(model->name()))
            return PowerModeValidationError{Kind::transcriptionModelNotDownloaded, {}, {}};
        return std::nullopt;
    case ModelProvider::parakeet:
        if (!facts.isParakeetModelDownloaded || !facts.isParakeetModelDownloaded(model->name()))
            return PowerModeValidationError{Kind::transcriptionModelNotDownloaded, {}, {}};
        return std::nullopt;
    case ModelProvider::custom:
    case ModelProvider::nativeApple: return std::nullopt;
    default: break;
    }
    const auto keyName = apiKeyProviderName(provider);
    if (keyName && (!facts.hasUsableAPIKey || !facts.hasUsableAPIKey(*keyName)))
        return PowerModeValidationError{Kind::transcriptionAPIKeyMissing, displayName(provider), {}};
    return std::nullopt;
}
}  // namespace

std::vector<PowerModeValidationError> validatePowerMode(const PowerModeConfig& candidate, const ConfigurationMode& mode,
                                                        const PowerModeModelFacts& facts,
                                                        const PowerModeManager& store) {
    std::vector<PowerModeValidationError> errors;
    QList<PowerModeConfig> others;
    for (const PowerModeConfig& stored : store.configurations())
        if (!mode.edited || stored.id != mode.edited->id) others.append(stored);

    if (candidate.name.trimmed().isEmpty()) errors.push_back({Kind::emptyName, {}, {}});
    for (const PowerModeConfig& stored : others) {
        if (stored.name != candidate.name) continue;
        errors.push_back({Kind::duplicateName, candidate.name, {}});
        break;
    }
    if (auto problem = modelProblem(candidate, facts)) errors.push_back(*problem);
    if (candidate.appConfigs) {
        for (const AppConfig& app : *candidate.appConfigs)
            for (const PowerModeConfig& stored : others)
                if (stored.appConfigs &&
                    std::any_of(stored.appConfigs->begin(), stored.appConfigs->end(),
                                [&](const AppConfig& s) { return s.bundleIdentifier == app.bundleIdentifier; }))
                    errors.push_back({Kind::duplicateAppTrigger, app.appName, stored.name});
    }
    if (candidate.urlConfigs) {
        for (const URLConfig& site : *candidate.urlConfigs)
            for (const PowerModeConfig& stored : others)
                if (stored.urlConfigs && std::any_of(stored.urlConfigs->begin(), stored.urlConfigs->end(),
                                                     [&](const URLConfig& s) { return s.url == site.url; }))
                    errors.push_back({Kind::duplicateWebsiteTrigger, site.url, stored.name});
    }
    return errors;
}

QString alertMessage(const std::vector<PowerModeValidationError>& errors) {
    if (errors.empty()) return QStringLiteral("Please fix the validation errors before saving.");
    return errors.front().message();
}

}  // namespace quillsong
