#pragma once
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace quillsong {

// An application trigger of a Power Mode. Equal when the ids are equal.
struct AppConfig {
    QUuid id;
    QString bundleIdentifier;  // the desktop-file id, compared exactly
    QString appName;

    bool operator==(const AppConfig& other) const { return id == other.id; }
};

// A website trigger of a Power Mode. Equal when the ids are equal.
struct URLConfig {
    QUuid id;
    QString url;

    bool operator==(const URLConfig& other) const { return id == other.id; }
};

// One Power Mode: a named set of settings applied when a recording starts in a matching
// application or website. A plain value; equal when the ids are equal.
struct PowerModeConfig {
    QUuid id;
    QString name;
    QString emoji;
    std::optional<QList<AppConfig>> appConfigs;
    std::optional<QList<URLConfig>> urlConfigs;
    bool isAIEnhancementEnabled = false;
    std::optional<QString> selectedPrompt;  // preset UUID text
    std::optional<QString> selectedTranscriptionModelName;
    std::optional<QString> selectedLanguage;
    bool useScreenCapture = false;
    bool useClipboardContext = false;
    std::optional<QString> selectedAIProvider;  // raw value of the AI provider
    std::optional<QString> selectedAIModel;
    bool isAutoSendEnabled = false;
    bool isEnabled = true;
    bool isDefault = false;
    std::optional<QString> hotkeyShortcut;  // "configured" when a shortcut is recorded
    std::optional<bool> isSmartInsertEnabled;
    std::optional<bool> isTextFormattingEnabled;

    bool operator==(const PowerModeConfig& other) const { return id == other.id; }

    // The stored object. Reading fails (none, with the reason in `error`) on a missing
    // required key, a value of the wrong type or an id that is no UUID.
    static std::optional<PowerModeConfig> fromJson(const QJsonObject& object, QString* error = nullptr);
    QJsonObject toJson() const;
};

// The stored list: all or nothing; the reason of a failure goes to `error`.
std::optional<QList<PowerModeConfig>> decodePowerModes(const QJsonArray& array, QString* error = nullptr);
QJsonArray encodePowerModes(const QList<PowerModeConfig>& modes);

// Website text as triggers are stored and matched: trimmed, lower-cased, one leading
// "https://" or "http://" and then one leading "www." removed.
QString normalizedWebsite(const QString& text);
// Whether the page at `address` is one the trigger names: its host is the trigger's
// host or a subdomain of it (whole labels: "x.com" does not match "netflix.com"), and,
// when the trigger has a path, the page's path starts with it at a "/" boundary. An
// empty trigger matches nothing.
bool websiteTriggerMatches(const QString& trigger, const QString& address);

}  // namespace quillsong
