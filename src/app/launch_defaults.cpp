#include "app/launch_defaults.h"

#include "platform/defaults/user_defaults.h"

namespace quillsong {

QVariantMap launchDefaults() {
    return {
        {QStringLiteral("hasCompletedOnboarding"), false},
        {QStringLiteral("enableAnnouncements"), true},
        {QStringLiteral("autoUpdateCheck"), true},
        {QStringLiteral("copyToClipboard"), false},
        {QStringLiteral("clipboardRestoreDelay"), 2.0},
        {QStringLiteral("isSystemMuteEnabled"), true},
        {QStringLiteral("audioResumptionDelay"), 0.0},
        {QStringLiteral("isPauseMediaEnabled"), false},
        {QStringLiteral("isSoundFeedbackEnabled"), true},
        {QStringLiteral("IsTextFormattingEnabled"), false},
        {QStringLiteral("IsVADEnabled"), true},
        {QStringLiteral("RemoveFillerWords"), true},
        {QStringLiteral("SelectedLanguage"), QStringLiteral("en")},
        {QStringLiteral("AppendTrailingSpace"), false},
        {QStringLiteral("RecorderType"), QStringLiteral("mini")},
        {QStringLiteral("IsTranscriptionCleanupEnabled"), false},
        {QStringLiteral("TranscriptionRetentionMinutes"), qint64(1440)},
        {QStringLiteral("IsAudioCleanupEnabled"), false},
        {QStringLiteral("AudioRetentionPeriod"), qint64(7)},
        {QStringLiteral("IsMenuBarOnly"), false},
        {QStringLiteral("isMiddleClickToggleEnabled"), false},
        {QStringLiteral("middleClickActivationDelay"), qint64(200)},
        {QStringLiteral("isToggleEnhancementShortcutEnabled"), true},
        {QStringLiteral("PrewarmModelOnWake"), true},
    };
}

void registerDefaultSettings(UserDefaults& defaults) {
    const QString legacyKey = QStringLiteral("restoreClipboardAfterPaste");
    if (defaults.hasStoredValue(legacyKey)) {
        const bool restore = defaults.boolValue(legacyKey);
        defaults.set(QStringLiteral("copyToClipboard"), !restore);
        defaults.removeObject(legacyKey);
    }
    defaults.registerDefaults(launchDefaults());
}

void registerICloudSyncDefault(UserDefaults& defaults) {
    defaults.registerDefaults({{QStringLiteral("isICloudSyncEnabled"), true}});
}

}  // namespace quillsong
