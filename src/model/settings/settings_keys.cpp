#include "model/settings/settings_keys.h"

#include "platform/defaults/user_defaults.h"

namespace quillsong {
namespace settings {

QString selectedModel(const QString& providerRawValue) { return providerRawValue + QStringLiteral("SelectedModel"); }
QString aiProviderBaseURL(const QString& providerRawValue) {
    return QStringLiteral("AIProviderBaseURL_") + providerRawValue;
}
QString cloudTranscriptionBaseURL(const QString& provider) {
    return QStringLiteral("CloudTranscriptionBaseURL_") + provider;
}
QString streamingTranscriptionBaseURL(const QString& provider) {
    return QStringLiteral("StreamingTranscriptionBaseURL_") + provider;
}
QString parakeetModelDownloaded(const QString& modelName) {
    return QStringLiteral("ParakeetModelDownloaded_") + modelName;
}
QString keyboardShortcut(const QString& name) { return keyboardShortcutsPrefix + name; }
QString isUsingCustomSound(const QString& capitalizedType) {
    return QStringLiteral("isUsingCustom%1Sound").arg(capitalizedType);
}
QString customSoundFilename(const QString& capitalizedType) {
    return QStringLiteral("custom%1SoundFilename").arg(capitalizedType);
}
QString windowFrame(const QString& autosaveName) { return QStringLiteral("NSWindow Frame ") + autosaveName; }

}  // namespace settings

namespace {

template <typename T>
void add(QVariantMap& map, const settings::Registered<T>& setting) {
    map.insert(setting.key, QVariant::fromValue(setting.defaultValue));
}

}  // namespace

QVariantMap launchDefaults() {
    using namespace settings;
    QVariantMap map;
    add(map, hasCompletedOnboarding);
    add(map, enableAnnouncements);
    add(map, autoUpdateCheck);
    add(map, copyToClipboard);
    add(map, clipboardRestoreDelay);
    add(map, isSystemMuteEnabled);
    add(map, audioResumptionDelay);
    add(map, isPauseMediaEnabled);
    add(map, isSoundFeedbackEnabled);
    add(map, isTextFormattingEnabled);
    add(map, isVADEnabled);
    add(map, removeFillerWords);
    add(map, selectedLanguage);
    add(map, appendTrailingSpace);
    add(map, recorderType);
    add(map, isTranscriptionCleanupEnabled);
    add(map, transcriptionRetentionMinutes);
    add(map, isAudioCleanupEnabled);
    add(map, audioRetentionPeriod);
    add(map, isMenuBarOnly);
    add(map, isMiddleClickToggleEnabled);
    add(map, middleClickActivationDelay);
    add(map, isToggleEnhancementShortcutEnabled);
    add(map, prewarmModelOnWake);
    return map;
}

void registerDefaultSettings(UserDefaults& defaults) {
    if (defaults.hasStoredValue(settings::restoreClipboardAfterPaste)) {
        const bool restore = defaults.boolValue(settings::restoreClipboardAfterPaste);
        defaults.set(settings::copyToClipboard, !restore);
        defaults.removeObject(settings::restoreClipboardAfterPaste);
    }
    defaults.registerDefaults(launchDefaults());
}

void registerICloudSyncDefault(UserDefaults& defaults) {
    QVariantMap map;
    add(map, settings::isICloudSyncEnabled);
    defaults.registerDefaults(map);
}

}  // namespace quillsong
