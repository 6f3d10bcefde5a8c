#pragma once
#include <QString>
#include <QVariantMap>

namespace quillsong {

class UserDefaults;

// Every key of the settings file, under the name it is stored with. The names are a file
// format: never rename one. Keys whose default is registered at launch are `Registered`:
// the key together with its default; they convert to the key wherever a key is expected.
// Nothing here reads or writes a value; the services that own a key do.
namespace settings {

template <typename T>
struct Registered {
    QString key;
    T defaultValue;
    operator const QString&() const noexcept { return key; }
};

// --- Registered at every launch (see registerDefaultSettings) ---
inline const Registered<bool> hasCompletedOnboarding{QStringLiteral("hasCompletedOnboarding"), false};
inline const Registered<bool> enableAnnouncements{QStringLiteral("enableAnnouncements"), true};
inline const Registered<bool> autoUpdateCheck{QStringLiteral("autoUpdateCheck"), true};
inline const Registered<bool> copyToClipboard{QStringLiteral("copyToClipboard"), false};
inline const Registered<double> clipboardRestoreDelay{QStringLiteral("clipboardRestoreDelay"), 2.0};
inline const Registered<bool> isSystemMuteEnabled{QStringLiteral("isSystemMuteEnabled"), true};
inline const Registered<double> audioResumptionDelay{QStringLiteral("audioResumptionDelay"), 0.0};
inline const Registered<bool> isPauseMediaEnabled{QStringLiteral("isPauseMediaEnabled"), false};
inline const Registered<bool> isSoundFeedbackEnabled{QStringLiteral("isSoundFeedbackEnabled"), true};
inline const Registered<bool> isTextFormattingEnabled{QStringLiteral("IsTextFormattingEnabled"), false};
inline const Registered<bool> isVADEnabled{QStringLiteral("IsVADEnabled"), true};
inline const Registered<bool> removeFillerWords{QStringLiteral("RemoveFillerWords"), true};
inline const Registered<QString> selectedLanguage{QStringLiteral("SelectedLanguage"), QStringLiteral("en")};
inline const Registered<bool> appendTrailingSpace{QStringLiteral("AppendTrailingSpace"), false};
inline const Registered<QString> recorderType{QStringLiteral("RecorderType"), QStringLiteral("mini")};
inline const Registered<bool> isTranscriptionCleanupEnabled{QStringLiteral("IsTranscriptionCleanupEnabled"), false};
inline const Registered<qint64> transcriptionRetentionMinutes{QStringLiteral("TranscriptionRetentionMinutes"), 1440};
inline const Registered<bool> isAudioCleanupEnabled{QStringLiteral("IsAudioCleanupEnabled"), false};
inline const Registered<qint64> audioRetentionPeriod{QStringLiteral("AudioRetentionPeriod"), 7};
inline const Registered<bool> isMenuBarOnly{QStringLiteral("IsMenuBarOnly"), false};
inline const Registered<bool> isMiddleClickToggleEnabled{QStringLiteral("isMiddleClickToggleEnabled"), false};
inline const Registered<qint64> middleClickActivationDelay{QStringLiteral("middleClickActivationDelay"), 200};
inline const Registered<bool> isToggleEnhancementShortcutEnabled{QStringLiteral("isToggleEnhancementShortcutEnabled"),
                                                                 true};
inline const Registered<bool> prewarmModelOnWake{QStringLiteral("PrewarmModelOnWake"), true};
// Registered on its own, after the store is open; on Linux the store is never mirrored.
inline const Registered<bool> isICloudSyncEnabled{QStringLiteral("isICloudSyncEnabled"), true};

// --- Transcription ---
inline const QString currentTranscriptionModel = QStringLiteral("CurrentTranscriptionModel");
inline const QString transcriptionPrompt = QStringLiteral("TranscriptionPrompt");
inline const QString customLanguagePrompts = QStringLiteral("CustomLanguagePrompts");
inline const QString customCloudModels = QStringLiteral("customCloudModels");
inline const QString customCloudModelsUnreadable = QStringLiteral("customCloudModels_unreadable");
inline const QString currentModel = QStringLiteral("CurrentModel");  // legacy, removed when found

// --- Audio ---
inline const QString audioInputMode = QStringLiteral("audioInputMode");
inline const QString selectedAudioDeviceUID = QStringLiteral("selectedAudioDeviceUID");
inline const QString prioritizedDevices = QStringLiteral("prioritizedDevices");
inline const QString lastUsedMicrophoneDeviceID = QStringLiteral("lastUsedMicrophoneDeviceID");

// --- Hotkeys ---
inline const QString selectedHotkey1 = QStringLiteral("selectedHotkey1");
inline const QString selectedHotkey2 = QStringLiteral("selectedHotkey2");
inline const QString presetShortcutSlots = QStringLiteral("presetShortcutSlots");
// Whether the lone modifier hotkeys are read from the input devices on a Wayland
// session (the user must be in the "input" group); read at start-up.
inline const QString readInputDevices = QStringLiteral("readInputDevices");

// --- AI enhancement ---
inline const QString isAIEnhancementEnabled = QStringLiteral("isAIEnhancementEnabled");
inline const QString useClipboardContext = QStringLiteral("useClipboardContext");
inline const QString useScreenCaptureContext = QStringLiteral("useScreenCaptureContext");
inline const QString selectedPresetId = QStringLiteral("selectedPresetId");
inline const QString selectedPromptId = QStringLiteral("selectedPromptId");  // legacy
inline const QString customPrompts = QStringLiteral("customPrompts");        // legacy
inline const QString assistantTriggerWords = QStringLiteral("assistantTriggerWords");
inline const QString selectedAIProvider = QStringLiteral("selectedAIProvider");
inline const QString customProviderBaseURL = QStringLiteral("customProviderBaseURL");
inline const QString customProviderModel = QStringLiteral("customProviderModel");
inline const QString ollamaBaseURL = QStringLiteral("ollamaBaseURL");
inline const QString ollamaSelectedModel = QStringLiteral("ollamaSelectedModel");
inline const QString openRouterModels = QStringLiteral("openRouterModels");
inline const QString vercelAIGatewayModels = QStringLiteral("vercelAIGatewayModels");
inline const QString huggingFaceModels = QStringLiteral("huggingFaceModels");
inline const QString localAIActiveModelID = QStringLiteral("quillsongmac.mlx.activeModelID");
inline const QString useEnvironmentAPIKeys = QStringLiteral("useEnvironmentAPIKeys");

// --- Power Modes ---
inline const QString powerModeConfigurationsV2 = QStringLiteral("powerModeConfigurationsV2");
inline const QString powerModeConfigurationsV2Unreadable = QStringLiteral("powerModeConfigurationsV2.unreadable");
inline const QString activeConfigurationId = QStringLiteral("activeConfigurationId");

// --- Dictionary ---
inline const QString vocabularySortMode = QStringLiteral("vocabularySortMode");
inline const QString wordReplacementSortMode = QStringLiteral("wordReplacementSortMode");
inline const QString customVocabularyItems = QStringLiteral("CustomVocabularyItems");  // legacy
inline const QString wordReplacements = QStringLiteral("wordReplacements");            // legacy

// --- Emoji pickers: the user's own emojis ---
inline const QString customPresetEmojis = QStringLiteral("customPresetEmojis");  // preset icons
inline const QString userAddedEmojis = QStringLiteral("userAddedEmojis");        // Power Mode icons

// --- Shell ---
inline const QString dismissedAnnouncementIds = QStringLiteral("dismissedAnnouncementIds");
inline const QString showAIRequestInHistory = QStringLiteral("showAIRequestInHistory");
inline const QString restoreClipboardAfterPaste = QStringLiteral("restoreClipboardAfterPaste");  // legacy

// --- One-time migration flags ---
inline const QString apiKeyMigrationToKeychainCompleted_v2 = QStringLiteral("APIKeyMigrationToKeychainCompleted_v2");
inline const QString hasMigratedDictionaryToSwiftData_v2 = QStringLiteral("HasMigratedDictionaryToSwiftData_v2");
inline const QString hasMigratedEnhancedTextToVariations_v1 = QStringLiteral("HasMigratedEnhancedTextToVariations_v1");
inline const QString presetInitialization_v1 = QStringLiteral("PresetInitialization_v1");
inline const QString presetIsEditedMigration_v1 = QStringLiteral("PresetIsEditedMigration_v1");
inline const QString hasMigratedCustomPromptsToPresets_v1 = QStringLiteral("HasMigratedCustomPromptsToPresets_v1");
inline const QString hasMigratedCustomRewritePresetsToUnified_v1 =
    QStringLiteral("HasMigratedCustomRewritePresetsToUnified_v1");
inline const QString hasMigratedPowerModeToPresets_v1 = QStringLiteral("HasMigratedPowerModeToPresets_v1");
inline const QString presetMigrationIdMapping_v1 = QStringLiteral("PresetMigrationIdMapping_v1");

// --- Endpoints (set by tests and by people who run their own mirrors) ---
inline const QString whisperModelBaseURL = QStringLiteral("WhisperModelBaseURL");
inline const QString parakeetModelBaseURL = QStringLiteral("ParakeetModelBaseURL");
inline const QString vadModelDownloadURL = QStringLiteral("VADModelDownloadURL");
inline const QString vadModelSHA256 = QStringLiteral("VADModelSHA256");  // with a mirror's own model file
inline const QString announcementsBaseURL = QStringLiteral("AnnouncementsBaseURL");
inline const QString localModelHubBaseURL = QStringLiteral("LocalModelHubBaseURL");
inline const QString updaterFeedURL = QStringLiteral("SUFeedURL");

// --- Keys built from a name ---
// "<provider raw value>SelectedModel": the model chosen for an AI provider.
QString selectedModel(const QString& providerRawValue);
// "AIProviderBaseURL_<raw value>", and the one for the model hub.
QString aiProviderBaseURL(const QString& providerRawValue);
inline const QString huggingFaceHubBaseURL = QStringLiteral("AIProviderBaseURL_HuggingFaceHub");
// "CloudTranscriptionBaseURL_<provider>" and "StreamingTranscriptionBaseURL_<provider>".
QString cloudTranscriptionBaseURL(const QString& provider);
QString streamingTranscriptionBaseURL(const QString& provider);
// "ParakeetModelDownloaded_<model name>".
QString parakeetModelDownloaded(const QString& modelName);
// "KeyboardShortcuts_<shortcut name>".
inline const QString keyboardShortcutsPrefix = QStringLiteral("KeyboardShortcuts_");
QString keyboardShortcut(const QString& name);
// "isUsingCustom<Type>Sound" and "custom<Type>SoundFilename", Type capitalised ("Start").
QString isUsingCustomSound(const QString& capitalizedType);
QString customSoundFilename(const QString& capitalizedType);
// "NSWindow Frame <autosave name>": a window's saved frame.
QString windowFrame(const QString& autosaveName);

}  // namespace settings

// The registered launch defaults (consulted while the user has stored nothing, never
// written to the settings file).
QVariantMap launchDefaults();

// Moves the legacy "restoreClipboardAfterPaste" into "copyToClipboard" (opposite sense)
// once, then registers the launch defaults in one registration.
void registerDefaultSettings(UserDefaults& defaults);

// The second, separate registration: "isICloudSyncEnabled". The setting is kept for the
// settings page and the report.
void registerICloudSyncDefault(UserDefaults& defaults);

}  // namespace quillsong
