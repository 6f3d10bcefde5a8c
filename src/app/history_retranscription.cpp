#include "app/history_retranscription.h"

#include "dictation/transcription_service_registry.h"
#include "dictation/dictation_controller.h"
#include "dictation/dictation_pipeline.h"
#include "engines/local_model_library.h"
#include "model/settings/settings_keys.h"
#include "model/store/data_store.h"
#include "platform/defaults/user_defaults.h"

#include <QCoroTask>
#include <QPointer>

#include <memory>

namespace quillsong {
namespace {

using Done = std::function<void(const QString& error)>;

QCoro::Task<void> retranscribe(QPointer<DictationController> state, Transcription entry, QString audioPath,
                               TranscriptionModel model, Done done) {
    // Every run has its own registry; its services are made on first use.
    auto registry = std::make_shared<TranscriptionServiceRegistry>(state->defaults(), state->keys(), &state->models(),
                                                                   state->modelContext());
    auto pipeline = std::make_shared<DictationPipeline>(*registry, state->modelContext(), nullptr);
    DictationPipeline::Options options;
    options.enhance = false;
    options.save = DictationPipeline::Save::write;
    options.rereadBeforeSave = true;  // nothing changed meanwhile is written back
    options.isCancelled = [state] { return !state || !state->modelContext(); };
    auto running = pipeline->run(audioPath, model, entry, options);
    const DictationPipeline::Result result = co_await std::move(running);
    switch (result.outcome) {
    case DictationPipeline::Outcome::transcriptionFailed: done(result.error->localizedDescription()); co_return;
    case DictationPipeline::Outcome::nothingMeaningful:
        done(QStringLiteral("Transcription produced no meaningful content"));
        co_return;
    case DictationPipeline::Outcome::cancelled: co_return;
    case DictationPipeline::Outcome::completed: break;
    }
    // A failed save leaves the history as it was, and says so.
    done(result.saved ? QString() : QStringLiteral("The new transcription could not be saved: ") + result.saveError);
}

}  // namespace

void useRetranscriptionInHistory(HistoryActions& actions, DictationController& dictationController) {
    QPointer<DictationController> state(&dictationController);
    actions.retranscribe = [state](const Transcription& entry, const std::optional<PowerModeConfig>& mode, Done done) {
        if (!state) return;
        const std::optional<QString> path = entry.audioFileURL();
        if (!path) return;
        // The chosen mode's model when the application knows it, else the current one.
        std::optional<TranscriptionModel> model = state->models().currentTranscriptionModel();
        if (mode && mode->selectedTranscriptionModelName)
            for (const TranscriptionModel& known : state->models().allAvailableModels())
                if (known.name() == *mode->selectedTranscriptionModelName) {
                    model = known;
                    break;
                }
        if (!model) {
            done(QStringLiteral("No transcription model selected"));
            return;
        }
        retranscribe(state, entry, *path, *model, std::move(done));
    };
}

}  // namespace quillsong
