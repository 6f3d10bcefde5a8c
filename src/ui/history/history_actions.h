#pragma once
// What the history views ask of the rest of the application, installed by the host.
// Absent actions leave their controls disabled.
#include "enhancement/ai_service_model_source.h"
#include "model/records/rewrite_preset.h"
#include "model/records/transcription.h"
#include "platform/async/cancellation.h"
#include "power_mode/power_mode_config.h"

#include <QString>

class QWidget;

#include <functional>

namespace quillsong {

class KeyboardShortcuts;

// What a language model made of an entry's text with one preset.
struct GeneratedVariation {
    QString text;
    QString modelName;
    QString providerName;
    double seconds = 0;
    std::optional<QString> systemMessage;
    std::optional<QString> userMessage;
};

struct HistoryActions {
    // Where the shortcut tip records "openHistoryWindow"; none: the tip has no recorder.
    KeyboardShortcuts* shortcuts = nullptr;
    // Re-transcribes the entry's recording with the mode's model (none, or a mode without
    // a known model: the current model) and saves the new text; `done` gets an empty text
    // on success, else the message to show.
    std::function<void(const Transcription&, const std::optional<PowerModeConfig>& mode,
                       std::function<void(const QString& error)> done)>
        retranscribe;
    // The Power Modes in stored order, for the detail view's mode picker (none: no picker).
    std::function<QList<PowerModeConfig>()> powerModes;
    // The card that sums up a mode in that picker (none: its emoji and name).
    std::function<QWidget*(const PowerModeConfig&, QWidget* parent)> modeCard;
    // Rewrites the entry's own text with the preset, through the provider and model of
    // `override` (none: the application's selection); `done` gets the result, or none
    // when the rewrite failed or was cancelled through the token (nothing is stored then).
    std::function<void(const Transcription&, const RewritePreset&, const std::optional<AIProviderOverride>& override,
                       CancellationToken, std::function<void(const std::optional<GeneratedVariation>&)> done)>
        generateVariation;
    // The provider, model and key a mode's variations use; none when the mode names no
    // known provider or no model. Without it the application's selection is used.
    std::function<std::optional<AIProviderOverride>(const PowerModeConfig&)> modeAIOverride;
    // Whether a language model is set up for variations; none: taken as yes. Only asked
    // when there is no mode picker (no `powerModes`, or no `modeAIOverride`).
    std::function<bool()> isAIConfigured;
    // Opens the main window's Modes page, offered while the chosen mode has no AI set up.
    std::function<void()> openModeSettings;
    // Writes the entries as CSV (the export asks for the file itself); `failed` gets the
    // reason when the file could not be written.
    std::function<void(const QList<Transcription>&, std::function<void(const QString& error)> failed)> exportToCSV;
};

}  // namespace quillsong
