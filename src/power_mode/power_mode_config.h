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

// Website text as the triggers are matched: lower-cased, every "https://", "http://"
// and "www." removed, trimmed.
QString normalizedWebsite(const QString& text);

}  // namespace quillsong
