#pragma once
#include "model/catalog/transcription_model.h"
#include "power_mode/power_mode_config.h"

#include <QList>
#include <QString>
#include <functional>
#include <vector>
#include <optional>

namespace quillsong {

class APIKeyManager;

class PowerModeManager;
class LocalModelLibrary;

// A problem that stops the editor from saving a Power Mode.
struct PowerModeValidationError {
    enum class Kind {
        emptyName,
        duplicateName,
        transcriptionModelNotSelected,
        transcriptionModelNotDownloaded,
        transcriptionAPIKeyMissing,
        duplicateAppTrigger,
        duplicateWebsiteTrigger,
    };
    Kind kind;
    QString first;   // the name, provider, application or website the message names
    QString second;  // the other mode's name (duplicate triggers)

    QString id() const;  // the case name, e.g. "duplicateAppTrigger"
    QString message() const;
    bool operator==(const PowerModeValidationError&) const = default;
};

// How the editor was opened: editing `edited` (that stored mode is skipped), or adding.
struct ConfigurationMode {
    std::optional<PowerModeConfig> edited;
    static ConfigurationMode add() { return {}; }
    static ConfigurationMode edit(const PowerModeConfig& config) { return {config}; }
};

// What validation needs to know of the models and keys.
struct PowerModeModelFacts {
    QList<TranscriptionModel> allAvailableModels;
    QStringList downloadedLocalModels;  // names of the local whisper model files
    std::function<bool(const QString& modelName)> isParakeetModelDownloaded;
    std::function<bool(const QString& keyProviderName)> hasUsableAPIKey;

    // From the model library and the key manager (none: no key is usable).
    static PowerModeModelFacts from(const LocalModelLibrary& models, const APIKeyManager* keys);
};

std::vector<PowerModeValidationError> validatePowerMode(const PowerModeConfig& candidate, const ConfigurationMode& mode,
                                                        const PowerModeModelFacts& facts,
                                                        const PowerModeManager& store);
// The editor's alert text for the result.
QString alertMessage(const std::vector<PowerModeValidationError>& errors);

}  // namespace quillsong
