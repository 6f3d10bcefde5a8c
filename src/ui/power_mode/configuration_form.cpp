#include "ui/power_mode/configuration_form.h"

#include "model/settings/settings_keys.h"
#include "platform/defaults/user_defaults.h"

#include <algorithm>

namespace quillsong {

namespace {

const QString kPencil = QStringLiteral("\u270F\uFE0F");

std::optional<TranscriptionModel> findModel(const std::optional<QString>& name, const PowerModeModelFacts& facts) {
    if (!name) return std::nullopt;
    for (const TranscriptionModel& model : facts.allAvailableModels)
        if (model.name() == *name) return model;
    return std::nullopt;
}

bool detectsLanguageItself(ModelProvider provider) {
    return provider == ModelProvider::parakeet || provider == ModelProvider::gemini;
}

bool hasKey(ModelProvider provider, const PowerModeModelFacts& facts) {
    const auto name = apiKeyProviderName(provider);
    return name && facts.hasUsableAPIKey && facts.hasUsableAPIKey(*name);
}

}  // namespace

std::optional<QUrl> transcriptionKeyURL(ModelProvider provider) {
    const auto name = apiKeyProviderName(provider);
    if (!name) return std::nullopt;
    const auto ai = aiProviderFromText(*name);
    return ai ? apiKeyURL(*ai) : std::nullopt;
}

ConfigurationForm ConfigurationForm::forAdd(const std::optional<QString>& appAIProvider, const UserDefaults& defaults) {
    ConfigurationForm form;
    form.mode = ConfigurationMode::add();
    form.powerModeConfigId = QUuid::createUuid();
    form.selectedEmoji = kPencil;
    form.selectedAIProvider = appAIProvider;
    if (form.selectedAIProvider)
        if (const auto provider = aiProviderFromText(*form.selectedAIProvider))
            form.selectedAIModel = defaultModel(*provider, defaults);
    return form;
}

ConfigurationForm ConfigurationForm::forEdit(const PowerModeConfig& stored, const UserDefaults& defaults) {
    ConfigurationForm form;
    form.mode = ConfigurationMode::edit(stored);
    form.powerModeConfigId = stored.id;
    form.configName = stored.name;
    form.selectedEmoji = stored.emoji;
    form.isAIEnhancementEnabled = stored.isAIEnhancementEnabled;
    if (stored.selectedPrompt) {
        const QUuid id = QUuid::fromString(*stored.selectedPrompt);
        if (!id.isNull()) form.selectedPromptId = id;
    }
    form.selectedTranscriptionModelName = stored.selectedTranscriptionModelName;
    form.selectedLanguage = stored.selectedLanguage;
    form.selectedAIProvider = stored.selectedAIProvider;
    form.selectedAIModel = stored.selectedAIModel;
    form.selectedAppConfigs = stored.appConfigs.value_or(QList<AppConfig>{});
    form.websiteConfigs = stored.urlConfigs.value_or(QList<URLConfig>{});
    form.useScreenCapture = stored.useScreenCapture;
    form.useClipboardContext = stored.useClipboardContext;
    form.isAutoSendEnabled = stored.isAutoSendEnabled;
    form.isDefault = stored.isDefault;
    // A mode without its own value leaves the setting as it is when applied: the switch
    // shows what is in force, so that saving it untouched changes nothing.
    form.isSmartInsertEnabled = stored.isSmartInsertEnabled.value_or(defaults.boolValue(settings::appendTrailingSpace));
    form.isTextFormattingEnabled =
        stored.isTextFormattingEnabled.value_or(defaults.boolValue(settings::isTextFormattingEnabled));
    return form;
}

bool ConfigurationForm::isTranscriptionModelUsable(const TranscriptionModel& model, const PowerModeModelFacts& facts) {
    switch (model.provider()) {
    case ModelProvider::local: return facts.downloadedLocalModels.contains(model.name());
    case ModelProvider::parakeet:
        return facts.isParakeetModelDownloaded && facts.isParakeetModelDownloaded(model.name());
    default: return true;
    }
}

bool ConfigurationForm::isTranscriptionProviderAvailable(ModelProvider provider, const PowerModeModelFacts& facts) {
    switch (provider) {
    case ModelProvider::local: return !facts.downloadedLocalModels.isEmpty();
    case ModelProvider::parakeet:
        return std::any_of(facts.allAvailableModels.begin(), facts.allAvailableModels.end(),
                           [&](const TranscriptionModel& m) {
                               return m.provider() == ModelProvider::parakeet && isTranscriptionModelUsable(m, facts);
                           });
    case ModelProvider::custom: return true;
    case ModelProvider::nativeApple: return false;  // no system transcriber on Linux
    default: return hasKey(provider, facts);
    }
}

QList<TranscriptionModel> ConfigurationForm::usableModels(ModelProvider provider, const PowerModeModelFacts& facts) {
    QList<TranscriptionModel> models;
    for (const TranscriptionModel& model : facts.allAvailableModels)
        if (model.provider() == provider && isTranscriptionModelUsable(model, facts)) models.append(model);
    return models;
}

std::optional<QString> ConfigurationForm::modelNameForSave(const PowerModeModelFacts& facts) const {
    if (selectedTranscriptionModelName) return selectedTranscriptionModelName;
    const QList<TranscriptionModel> usable = usableModels(transcriptionProvider(), facts);
    if (usable.isEmpty()) return std::nullopt;
    return usable.first().name();
}

std::optional<QString> ConfigurationForm::effectiveTranscriptionModelName(const ModeEditorFacts& facts) const {
    if (auto name = modelNameForSave(facts.models)) return name;
    return facts.currentModelName;
}

void ConfigurationForm::selectTranscriptionProvider(ModelProvider provider, const PowerModeModelFacts& facts) {
    selectedTranscriptionProvider = provider;
    std::optional<TranscriptionModel> pick;
    for (const TranscriptionModel& model : facts.allAvailableModels) {
        if (model.provider() != provider) continue;
        if (isTranscriptionModelUsable(model, facts)) {
            pick = model;
            break;
        }
        if (!pick) pick = model;
    }
    if (!pick) {
        selectedTranscriptionModelName.reset();
        return;
    }
    selectedTranscriptionModelName = pick->name();
    if (detectsLanguageItself(pick->provider())) selectedLanguage = QStringLiteral("auto");
}

void ConfigurationForm::selectTranscriptionModel(const QString& name, const PowerModeModelFacts& facts) {
    selectedTranscriptionModelName = name;
    if (const auto model = findModel(name, facts); model && detectsLanguageItself(model->provider()))
        selectedLanguage = QStringLiteral("auto");
}

LanguageRow ConfigurationForm::languageRow(const ModeEditorFacts& facts,
                                           const std::optional<QString>& appLanguage) const {
    LanguageRow row;
    const auto model = findModel(effectiveTranscriptionModelName(facts), facts.models);
    if (!model) return row;
    if (detectsLanguageItself(model->provider())) {
        row.kind = LanguageRow::Kind::autodetected;
        return row;
    }
    if (!model->isMultilingualModel()) return row;  // English only: stored as "en" on save
    row.kind = LanguageRow::Kind::picker;
    row.languages = model->supportedLanguages();
    row.code = selectedLanguage.value_or(appLanguage.value_or(QStringLiteral("auto")));
    row.name = row.languages.value(row.code, QStringLiteral("Auto-detect"));
    return row;
}

void ConfigurationForm::prepareTranscriptionProvider(const PowerModeModelFacts& facts,
                                                     const std::optional<PowerModeConfig>& defaultMode) {
    if (selectedTranscriptionProvider) return;
    if (const auto model = findModel(selectedTranscriptionModelName, facts)) {
        selectedTranscriptionProvider = model->provider();
        return;
    }
    if (defaultMode)
        if (const auto model = findModel(defaultMode->selectedTranscriptionModelName, facts)) {
            selectedTranscriptionProvider = model->provider();
            return;
        }
    selectedTranscriptionProvider = ModelProvider::local;
}

bool ConfigurationForm::isAIProviderConnected(AIProvider provider, const ModeEditorFacts& facts) const {
    if (provider == AIProvider::ollama) return localOllamaConnected;
    return facts.connectedAIProviders.contains(provider);
}

std::optional<QString> ConfigurationForm::addWebsite(const QString& typed) {
    const QString url = normalizedWebsite(typed);
    // An empty trigger would name no page; a repeated one adds nothing.
    if (url.isEmpty()) return QStringLiteral("Enter a website address.");
    for (const URLConfig& site : websiteConfigs)
        if (site.url == url) return QStringLiteral("%1 is already in the list.").arg(url);
    websiteConfigs.append(URLConfig{QUuid::createUuid(), url});
    return std::nullopt;
}

void ConfigurationForm::preferConnectedAIProvider(const ModeEditorFacts& facts, const QList<AIProvider>& order,
                                                  const UserDefaults& defaults) {
    const auto chosen = selectedAIProvider ? aiProviderFromText(*selectedAIProvider) : std::nullopt;
    if (chosen && isAIProviderConnected(*chosen, facts)) return;
    for (AIProvider provider : order) {
        if (!isAIProviderConnected(provider, facts)) continue;
        selectedAIProvider = toText(provider);
        selectedAIModel = defaultModel(provider, defaults);
        return;
    }
}

std::optional<QString> ConfigurationForm::saveBlocker(const ModeEditorFacts& facts) const {
    if (configName.trimmed().isEmpty()) return QStringLiteral("Enter a name for the mode.");
    const auto name = modelNameForSave(facts.models);
    if (const auto model = findModel(name, facts.models)) {
        switch (model->provider()) {
        case ModelProvider::local:
        case ModelProvider::parakeet:
            if (!isTranscriptionModelUsable(*model, facts.models))
                return QStringLiteral("Download the transcription model %1, or choose another one.")
                    .arg(model->displayName());
            break;
        case ModelProvider::custom:
        case ModelProvider::nativeApple: break;
        default:
            if (!hasKey(model->provider(), facts.models))
                return QStringLiteral("Add an API key for %1, or choose another transcription model.")
                    .arg(displayName(model->provider()));
        }
    } else if (!isTranscriptionProviderAvailable(transcriptionProvider(), facts.models)) {
        return QStringLiteral("Choose a transcription model that is ready to use.");
    }
    if (!isAIEnhancementEnabled) return std::nullopt;
    const auto provider = selectedAIProvider ? aiProviderFromText(*selectedAIProvider) : std::nullopt;
    if (!provider) return QStringLiteral("Choose an AI provider.");
    if (!isAIProviderConnected(*provider, facts))
        return QStringLiteral(
                   "%1 is not connected: add its API key under AI Providers, or choose a connected "
                   "provider.")
            .arg(displayName(*provider));
    if (!selectedAIModel || selectedAIModel->isEmpty()) return QStringLiteral("Choose an AI model.");
    if (!selectedPromptId) return QStringLiteral("Choose a prompt for AI Processing.");
    return std::nullopt;
}

PowerModeConfig ConfigurationForm::buildConfiguration(const ModeEditorFacts& facts, bool hasShortcut) const {
    PowerModeConfig config = mode.edited.value_or(PowerModeConfig{});
    if (!mode.edited) {
        config.id = powerModeConfigId;
        config.isEnabled = true;
    }
    config.name = configName;
    config.emoji = selectedEmoji;
    config.appConfigs = selectedAppConfigs.isEmpty() ? std::nullopt : std::optional(selectedAppConfigs);
    config.urlConfigs = websiteConfigs.isEmpty() ? std::nullopt : std::optional(websiteConfigs);
    config.isAIEnhancementEnabled = isAIEnhancementEnabled;
    config.selectedPrompt =
        selectedPromptId ? std::optional(selectedPromptId->toString(QUuid::WithoutBraces)) : std::nullopt;
    config.selectedTranscriptionModelName = modelNameForSave(facts.models);
    config.selectedLanguage = selectedLanguage;
    // The language follows what the saved model can do.
    if (const auto model = findModel(config.selectedTranscriptionModelName, facts.models)) {
        if (detectsLanguageItself(model->provider())) config.selectedLanguage = QStringLiteral("auto");
        else if (!model->isMultilingualModel()) config.selectedLanguage = QStringLiteral("en");
    }
    config.useScreenCapture = useScreenCapture;
    config.useClipboardContext = useClipboardContext;
    config.selectedAIProvider = selectedAIProvider;
    config.selectedAIModel = selectedAIModel;
    config.isAutoSendEnabled = isAutoSendEnabled;
    config.isDefault = isDefault;
    config.hotkeyShortcut = hasShortcut ? std::optional(QStringLiteral("configured")) : std::nullopt;
    config.isSmartInsertEnabled = isSmartInsertEnabled;
    config.isTextFormattingEnabled = isTextFormattingEnabled;
    return config;
}

}  // namespace quillsong
