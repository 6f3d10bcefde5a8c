#pragma once
#include "model/catalog/transcription_model.h"
#include "power_mode/power_mode_config.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

namespace quillsong {

class DictationEnhancement;
class UserDefaults;
class DictationController;

// The raw values of the language-model providers, in their catalogue order.
const QStringList& aiProviderRawValues();

// The enhancement settings a mode writes besides the switch and the preset: the two
// context switches and the language-model provider and model. The default writes the
// settings keys the enhancement and AI services keep them under.
class PowerModeAISettings {
public:
    virtual ~PowerModeAISettings() = default;
    virtual void setUseScreenCaptureContext(bool use) = 0;
    virtual void setUseClipboardContext(bool use) = 0;
    // `provider` is one of aiProviderRawValues().
    virtual void setSelectedProvider(const QString& provider) = 0;
    // Records `model` for the selected provider; an empty text is ignored.
    virtual void selectModel(const QString& model) = 0;
};

class DefaultsAISettings final : public PowerModeAISettings {
public:
    explicit DefaultsAISettings(UserDefaults& defaults) : m_defaults(defaults) {}
    void setUseScreenCaptureContext(bool use) override;
    void setUseClipboardContext(bool use) override;
    void setSelectedProvider(const QString& provider) override;
    void selectModel(const QString& model) override;

private:
    UserDefaults& m_defaults;
};

// Writes a Power Mode's settings into the live services and announces
// "powerModeConfigurationApplied". One-way: nothing is restored afterwards. Main thread.
class PowerModeSessionManager {
public:
    explicit PowerModeSessionManager(UserDefaults& defaults);

    // Wires the dictation controller and its enhancement service, both at once (none
    // unwires them, for the end of the application).
    void configure(DictationController* dictationController, DictationEnhancement* enhancementService);
    DictationController* dictationController() const { return m_dictationController; }
    DictationEnhancement* enhancementService() const { return m_enhancementService; }
    // Replaces the provider settings writer (none: back to the settings keys).
    void setAISettings(PowerModeAISettings* settings);

    QCoro::Task<void> applyConfiguration(PowerModeConfig mode);
    QCoro::Task<void> switchTranscriptionModel(TranscriptionModel model);

private:
    UserDefaults& m_defaults;
    DefaultsAISettings m_defaultAISettings;
    PowerModeAISettings* m_aiSettings;
    DictationController* m_dictationController = nullptr;
    DictationEnhancement* m_enhancementService = nullptr;
};

}  // namespace quillsong
