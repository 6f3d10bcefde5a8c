#include "ui/history/history_services.h"

#include "enhancement/ai_enhancement_service.h"

#include <QCoroTask>
#include <QPointer>

namespace quillsong {

namespace {
QCoro::Task<void> runVariation(QPointer<AIEnhancementService> service, QString text, RewritePreset preset,
                               CancellationToken token,
                               std::function<void(const std::optional<GeneratedVariation>&)> done) {
    std::optional<GeneratedVariation> generated;
    try {
        auto request = service->enhanceWithPreset(text, preset, std::nullopt, token);
        const EnhancementResult result = co_await std::move(request);
        if (service)
            generated =
                GeneratedVariation{result.text,     service->currentModel(),          service->providerDisplayName(),
                                   result.duration, service->lastSystemMessageSent(), service->lastUserMessageSent()};
    } catch (const std::exception&) {
        // A failed rewrite stores nothing; the service has logged why.
    }
    done(generated);
}
}  // namespace

void useEnhancementForVariations(HistoryActions& actions, AIEnhancementService& service) {
    QPointer<AIEnhancementService> guard(&service);
    actions.isAIConfigured = [guard] { return guard && guard->isConfigured(); };
    actions.generateVariation = [guard](const Transcription& t, const RewritePreset& preset, CancellationToken token,
                                        auto done) {
        if (!guard) {
            done(std::nullopt);
            return;
        }
        runVariation(guard, t.text, preset, std::move(token), std::move(done));
    };
}

}  // namespace quillsong
