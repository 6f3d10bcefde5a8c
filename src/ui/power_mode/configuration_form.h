#pragma once
// The state of the Power Mode editor and the rules over it, without widgets: what can be
// chosen, when Save is allowed, and the mode a save stores.
#include "model/ai_provider.h"
#include "model/model_provider.h"
#include "power_mode/power_mode_config.h"
#include "power_mode/power_mode_validation.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace quillsong {

class UserDefaults;

// What the rules read of the application besides the form.
struct ModeEditorFacts {
    PowerModeModelFacts models;
    std::optional<QString> currentModelName;  // the application's current transcription model
    QList<AIProvider> connectedAIProviders;   // the AI service's, Ollama from the form
};

// The Language row of the Transcription section.
struct LanguageRow {
    enum class Kind { none, autodetected, picker };
    Kind kind = Kind::none;
    QString code;             // the code shown (picker)
    QString name;             // its name in the model's table, else "Auto-detect"
    LanguageTable languages;  // what the picker offers
};

// The page where a speech provider's keys are made (the same page as its language
// models' keys).
std::optional<QUrl> transcriptionKeyURL(ModelProvider provider);

struct ConfigurationForm {
    ConfigurationMode mode;
    QUuid powerModeConfigId;
    QString configName;
    QString selectedEmoji;
    bool isAIEnhancementEnabled = false;
    std::optional<QUuid> selectedPromptId;
    std::optional<QString> selectedTranscriptionModelName;
    std::optional<QString> selectedLanguage;
    std::optional<QString> selectedAIProvider;
    std::optional<QString> selectedAIModel;
    QList<AppConfig> selectedAppConfigs;
    QList<URLConfig> websiteConfigs;
    bool useScreenCapture = false;
    bool useClipboardContext = false;
    bool isAutoSendEnabled = false;
    bool isDefault = false;
    bool isSmartInsertEnabled = true;
    bool isTextFormattingEnabled = true;
    std::optional<ModelProvider> selectedTranscriptionProvider;
    bool localOllamaConnected = false;

    // A new mode; `appAIProvider` is the application-wide AI provider setting.
    static ConfigurationForm forAdd(const std::optional<QString>& appAIProvider, const UserDefaults& defaults);
    // The stored mode (looked up by id by the caller; the payload when gone). Formatting
    // switches the mode leaves unset show the settings in force.
    static ConfigurationForm forEdit(const PowerModeConfig& stored, const UserDefaults& defaults);

    bool isEditingDefault() const { return mode.edited && mode.edited->isDefault; }

    // --- transcription -----------------------------------------------------------------
    static bool isTranscriptionModelUsable(const TranscriptionModel& model, const PowerModeModelFacts& facts);
    static bool isTranscriptionProviderAvailable(ModelProvider provider, const PowerModeModelFacts& facts);
    ModelProvider transcriptionProvider() const { return selectedTranscriptionProvider.value_or(ModelProvider::local); }
    // The usable models of the provider in the list's order (the picker's items).
    static QList<TranscriptionModel> usableModels(ModelProvider provider, const PowerModeModelFacts& facts);
    std::optional<QString> modelNameForSave(const PowerModeModelFacts& facts) const;
    // The model the Language row is about: the one a save would store, else the
    // application's current model.
    std::optional<QString> effectiveTranscriptionModelName(const ModeEditorFacts& facts) const;
    void selectTranscriptionProvider(ModelProvider provider, const PowerModeModelFacts& facts);
    void selectTranscriptionModel(const QString& name, const PowerModeModelFacts& facts);
    LanguageRow languageRow(const ModeEditorFacts& facts, const std::optional<QString>& appLanguage) const;
    // Fills the provider from the chosen model, the default mode's model, else Whisper.
    void prepareTranscriptionProvider(const PowerModeModelFacts& facts,
                                      const std::optional<PowerModeConfig>& defaultMode);

    // --- AI processing -----------------------------------------------------------------
    bool isAIProviderConnected(AIProvider provider, const ModeEditorFacts& facts) const;
    // While the chosen provider is not connected: the first connected one of `order`,
    // with its default model (nothing changes when none is connected).
    void preferConnectedAIProvider(const ModeEditorFacts& facts, const QList<AIProvider>& order,
                                   const UserDefaults& defaults);

    // --- triggers ------------------------------------------------------------------------
    // Adds a website trigger; the reason it was refused otherwise (empty, or listed).
    std::optional<QString> addWebsite(const QString& typed);

    // --- saving ----------------------------------------------------------------------------
    bool canSave(const ModeEditorFacts& facts) const { return !saveBlocker(facts); }
    // Why Save is off (one sentence for the user); none while it is allowed.
    std::optional<QString> saveBlocker(const ModeEditorFacts& facts) const;
    // The mode a save stores; `hasShortcut`: a shortcut is recorded under the mode's name.
    PowerModeConfig buildConfiguration(const ModeEditorFacts& facts, bool hasShortcut) const;
};

}  // namespace quillsong
