/*
 * Applies a Power Mode by writing its values to the enhancement service and the user defaults,
 * then switching the speech model if needed. configure() must have supplied the enhancement
 * service first; without it, applying only reports and returns. Optional values that are absent
 * leave the current setting as it is. The provider is written before its model, because the model
 * is filed under whichever provider is stored. The closing notification waits for the model
 * switch, so observers see the finished state.
 */
#include "power_mode/power_mode_session_manager.h"

#include "dictation/dictation_seams.h"
#include "transcription/transcription_service.h"
#include "dictation/dictation_controller.h"
#include "engines/local_model_library.h"
#include "model/settings/settings_keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"

#include <QPointer>

#include <cstdio>

namespace quillsong {

namespace {
// Built on first use, so it does not depend on the order of static initialisation.
const Log& sessionLog() {
    static const Log log("PowerMode");
    return log;
}

// These two lines go to standard output, and to the log as well.
void report(const QString& line) {
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    // Standard output may be block-buffered when it is not a terminal; flushing makes the line
    // appear at once.
    std::fflush(stdout);
    sessionLog().notice(line);
}

}  // namespace

// Providers are compared with these texts exactly, including case, both when a mode is applied and
// when a model is recorded.
const QStringList& aiProviderRawValues() {
    static const QStringList values{
        QStringLiteral("Apple"),       QStringLiteral("Cerebras"),        QStringLiteral("Groq"),
        QStringLiteral("Gemini"),      QStringLiteral("Anthropic"),       QStringLiteral("OpenAI"),
        QStringLiteral("OpenRouter"),  QStringLiteral("Mistral"),         QStringLiteral("ElevenLabs"),
        QStringLiteral("Deepgram"),    QStringLiteral("Soniox"),          QStringLiteral("Grok (xAI)"),
        QStringLiteral("Z.AI"),        QStringLiteral("Kimi (Moonshot)"), QStringLiteral("Vercel AI Gateway"),
        QStringLiteral("HuggingFace"), QStringLiteral("Ollama"),          QStringLiteral("MLX Local"),
        QStringLiteral("Custom")};
    return values;
}

void DefaultsAISettings::setUseScreenCaptureContext(bool use) {
    m_defaults.set(settings::useScreenCaptureContext, use);
}

void DefaultsAISettings::setUseClipboardContext(bool use) { m_defaults.set(settings::useClipboardContext, use); }

void DefaultsAISettings::setSelectedProvider(const QString& provider) {
    m_defaults.set(settings::selectedAIProvider, provider);
}

// Files the model under the stored provider's own key, so each provider keeps its own choice. With
// "Groq" stored, the key is selectedModel("Groq"); with a text outside the list, it is the one for
// "Gemini".
void DefaultsAISettings::selectModel(const QString& model) {
    if (model.isEmpty()) return;
    // The provider the AI service starts on when none is stored.
    const QString provider = m_defaults.stringValue(settings::selectedAIProvider).value_or(QStringLiteral("Gemini"));
    const QString effective = aiProviderRawValues().contains(provider) ? provider : QStringLiteral("Gemini");
    m_defaults.set(settings::selectedModel(effective), model);
    // Ollama's model is held under a second key as well, and both must change together.
    if (effective == QLatin1String("Ollama")) m_defaults.set(settings::ollamaSelectedModel, model);
    NotificationCenter::defaultCenter().post(Notifications::appSettingsDidChange);
}

PowerModeSessionManager::PowerModeSessionManager(UserDefaults& defaults)
    : m_defaults(defaults), m_defaultAISettings(defaults), m_aiSettings(&m_defaultAISettings) {}

void PowerModeSessionManager::configure(DictationController* dictationController,
                                        DictationEnhancement* enhancementService) {
    m_dictationController = dictationController;
    m_enhancementService = enhancementService;
}

// The pointer is not owned, so a replacement must stay alive until another one or none is set.
void PowerModeSessionManager::setAISettings(PowerModeAISettings* settings) {
    m_aiSettings = settings ? settings : &m_defaultAISettings;
}

// The mode is taken by value so that the coroutine owns it across the wait; a reference could
// dangle once the caller moves on.
QCoro::Task<void> PowerModeSessionManager::applyConfiguration(PowerModeConfig mode) {
    if (!m_enhancementService) {
        report(QStringLiteral("SessionManager not configured."));
        co_return;
    }
    DictationEnhancement& enhancement = *m_enhancementService;
    enhancement.setEnhancementEnabled(mode.isAIEnhancementEnabled);
    m_aiSettings->setUseScreenCaptureContext(mode.useScreenCapture);
    m_aiSettings->setUseClipboardContext(mode.useClipboardContext);
    // With enhancement off, the stored prompt, provider and model stay untouched.
    if (mode.isAIEnhancementEnabled) {
        if (mode.selectedPrompt) {
            // Text that is no UUID parses to a null id and leaves the current preset selected.
            const QUuid preset = QUuid::fromString(*mode.selectedPrompt);
            if (!preset.isNull()) enhancement.setSelectedPresetId(preset);
        }
        if (mode.selectedAIProvider && aiProviderRawValues().contains(*mode.selectedAIProvider))
            m_aiSettings->setSelectedProvider(*mode.selectedAIProvider);
        if (mode.selectedAIModel) m_aiSettings->selectModel(*mode.selectedAIModel);
    }
    // Observers are told only after the new language is stored, so they can read it at once.
    if (mode.selectedLanguage) {
        m_defaults.set(settings::selectedLanguage, *mode.selectedLanguage);
        NotificationCenter::defaultCenter().post(Notifications::languageDidChange);
    }
    if (mode.isSmartInsertEnabled) m_defaults.set(settings::appendTrailingSpace, *mode.isSmartInsertEnabled);
    if (mode.isTextFormattingEnabled) m_defaults.set(settings::isTextFormattingEnabled, *mode.isTextFormattingEnabled);

    // A model name that is not available is skipped. If the named model is already current,
    // nothing is switched, which avoids unloading and loading it again.
    if (m_dictationController && mode.selectedTranscriptionModelName) {
        const QString& name = *mode.selectedTranscriptionModelName;
        std::optional<TranscriptionModel> found;
        for (const TranscriptionModel& model : m_dictationController->models().allAvailableModels())
            if (model.name() == name) {
                found = model;
                break;
            }
        const auto& current = m_dictationController->models().currentTranscriptionModel();
        if (found && !(current && current->name() == found->name())) {
            auto switching = switchTranscriptionModel(*found);
            co_await std::move(switching);
        }
    }
    // Sent even when no model was switched or a local model failed with a TranscriptionError.
    NotificationCenter::defaultCenter().post(Notifications::powerModeConfigurationApplied);
}

QCoro::Task<void> PowerModeSessionManager::switchTranscriptionModel(TranscriptionModel model) {
    if (!m_dictationController) co_return;
    // The controller can be destroyed while this coroutine is suspended. QPointer then turns null,
    // which is checked after the first wait; after the second, the controller is not used again.
    QPointer<DictationController> state(m_dictationController);
    // A mode's model is in force while the mode is; the default mode keeps its own.
    state->models().setDefaultTranscriptionModel(model, /*followDefaultMode=*/false);
    // Resources of the previous model are released before a new one is loaded, so the two need not
    // be held together.
    auto cleanup = state->cleanupModelResources();
    co_await std::move(cleanup);
    // Only local models have a file to load here; for the others, selecting the model and cleaning
    // up is enough.
    if (!state || model.provider() != ModelProvider::local) co_return;
    // Held as a copy, so the load does not depend on the list staying unchanged.
    std::optional<WhisperModel> file;
    for (const WhisperModel& candidate : state->models().availableModels())
        if (candidate.name == model.name()) {
            file = candidate;
            break;
        }
    if (!file) co_return;
    try {
        auto loading = state->models().loadModel(*file);
        co_await std::move(loading);
    } catch (const TranscriptionError& error) {
        report(QStringLiteral("Mode: Failed to load local model '%1': %2")
                   .arg(model.name(), error.localizedDescription()));
    }
}

}  // namespace quillsong
