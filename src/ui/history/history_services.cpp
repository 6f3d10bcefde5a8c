#include "ui/history/history_services.h"

#include "enhancement/ai_enhancement_service.h"
#include "model/ai_provider.h"
#include "model/credentials/api_key_manager.h"

#include <QCoroTask>
#include <QPointer>

namespace quillsong {

namespace {
QCoro::Task<void> runVariation(QPointer<AIEnhancementService> service, QString text, RewritePreset preset,
                               std::optional<AIProviderOverride> override, CancellationToken token,
                               std::function<void(const std::optional<GeneratedVariation>&)> done) {
    std::optional<GeneratedVariation> generated;
    try {
        const std::optional<EnhancementTarget> target =
            override ? std::optional(overrideTarget(*override)) : std::nullopt;
        auto request = service->enhanceWithPreset(text, preset, target, token);
        const EnhancementResult result = co_await std::move(request);
        if (service)
            generated = GeneratedVariation{result.text,
                                           override ? override->model : service->currentModel(),
                                           override ? displayName(override->provider) : service->providerDisplayName(),
                                           result.duration,
                                           service->lastSystemMessageSent(),
                                           service->lastUserMessageSent()};
    } catch (const std::exception&) {
        // A failed rewrite stores nothing; the service has logged why.
    }
    done(generated);
}
}  // namespace

void useEnhancementForVariations(HistoryActions& actions, AIEnhancementService& service) {
    QPointer<AIEnhancementService> guard(&service);
    actions.isAIConfigured = [guard] { return guard && guard->isConfigured(); };
    actions.generateVariation = [guard](const Transcription& t, const RewritePreset& preset,
                                        const std::optional<AIProviderOverride>& override, CancellationToken token,
                                        auto done) {
        if (!guard) {
            done(std::nullopt);
            return;
        }
        runVariation(guard, t.text, preset, override, std::move(token), std::move(done));
    };
}

std::optional<AIProviderOverride> modeAIOverride(const PowerModeConfig& mode, APIKeyManager& keys,
                                                 const UserDefaults& defaults) {
    if (!mode.selectedAIProvider || !mode.selectedAIModel) return std::nullopt;
    const std::optional<AIProvider> provider = aiProviderFromText(*mode.selectedAIProvider);
    if (!provider) return std::nullopt;
    return AIProviderOverride{*provider, *mode.selectedAIModel, keys.getAPIKey(toText(*provider)).value_or(QString()),
                              baseURL(*provider, defaults)};
}

}  // namespace quillsong
