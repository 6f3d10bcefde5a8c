#include "app/history_retranscription.h"

#include "dictation/text/paragraph_formatter.h"
#include "dictation/text/transcription_output_filter.h"
#include "dictation/text/word_replacement_service.h"
#include "dictation/transcription_service.h"
#include "dictation/transcription_service_registry.h"
#include "dictation/whisper_state.h"
#include "model/store/data_store.h"
#include "platform/defaults/user_defaults.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QPointer>
#include <QRegularExpression>

#include <memory>

namespace quillsong {
namespace {

using Done = std::function<void(const QString& error)>;

QCoro::Task<void> retranscribe(QPointer<WhisperState> state, Transcription entry, QString audioPath,
                               TranscriptionModel model, Done done) {
    // Every run has its own registry; its services are made on first use.
    auto registry = std::make_shared<TranscriptionServiceRegistry>(state.data(), state->modelsDirectory());
    QElapsedTimer clock;
    clock.start();
    QString raw;
    try {
        auto transcribing = registry->transcribe(audioPath, model);
        raw = co_await std::move(transcribing);
    } catch (const TranscriptionError& error) {
        done(error.localizedDescription());
        co_return;
    } catch (const std::exception& error) {
        done(QString::fromUtf8(error.what()));
        co_return;
    }
    const double seconds = clock.elapsed() / 1000.0;
    if (!state || !state->modelContext()) co_return;
    DataStore& store = *state->modelContext();

    QString text = TranscriptionOutputFilter::filterTranscription(raw).trimmed();
    static const QRegularExpression meaningful(QStringLiteral("[a-zA-Z0-9\\p{L}\\p{N}]"));
    if (!meaningful.match(text).hasMatch()) {
        done(QStringLiteral("Transcription produced no meaningful content"));
        co_return;
    }
    if (UserDefaults::standard().boolValue(QStringLiteral("IsTextFormattingEnabled"))) text = formatParagraphs(text);
    text = WordReplacementService::applyReplacements(text, store);

    // The entry as stored now, so that nothing changed meanwhile is written back.
    std::optional<Transcription> current = store.transcription(entry.id);
    Transcription updated = current ? *current : entry;
    updated.text = text;
    updated.transcriptionModelName = model.displayName();
    updated.transcriptionDuration = seconds;
    // A failed save leaves the history as it was, and says so.
    if (!store.save(updated)) {
        done(QStringLiteral("The new transcription could not be saved: ") + store.lastError());
        co_return;
    }
    done(QString());
}

}  // namespace

void useRetranscriptionInHistory(HistoryActions& actions, WhisperState& whisperState) {
    QPointer<WhisperState> state(&whisperState);
    actions.retranscribe = [state](const Transcription& entry, Done done) {
        if (!state) return;
        const std::optional<QString> path = entry.audioFileURL();
        if (!path) return;
        const std::optional<TranscriptionModel>& model = state->currentTranscriptionModel();
        if (!model) {
            done(QStringLiteral("No transcription model selected"));
            return;
        }
        retranscribe(state, entry, *path, *model, std::move(done));
    };
}

}  // namespace quillsong
