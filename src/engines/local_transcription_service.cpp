#include "engines/local_transcription_service.h"

#include <QFileInfo>

#include "engines/local_model_library.h"
#include "engines/whisper_context.h"
#include "transcription/whisper_engine_error.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"
#include "model/settings/settings_keys.h"

namespace quillsong {

namespace {
const Log& localTranscriptionServiceLog() {
    static const Log log("LocalTranscriptionService");
    return log;
}
}  // namespace

LocalTranscriptionService::LocalTranscriptionService(const UserDefaults& defaults, LocalModelLibrary* library)
    : m_defaults(defaults), m_library(library) {}

QCoro::Task<QString> LocalTranscriptionService::transcribe(QString audioFilePath, TranscriptionModel model,
                                                           CancellationToken token) {
    if (model.provider() != ModelProvider::local) throw toTranscriptionError(WhisperEngineError::modelLoadFailed);
    localTranscriptionServiceLog().notice(
        QStringLiteral("Initiating local transcription for model: %1").arg(model.displayName()));

    // This call's context, held for the whole run whatever happens to the library.
    std::shared_ptr<WhisperContext> context;
    LocalModelLibrary* library = m_library.data();
    // Borrow the library's context only when the model it *holds* is the one asked for.
    if (library && library->isModelLoaded() && library->whisperContext() && library->loadedLocalModel() &&
        library->loadedLocalModel()->name == model.name()) {
        context = library->whisperContext();
        localTranscriptionServiceLog().notice(QStringLiteral("✅ Using already loaded model: %1").arg(model.name()));
    } else {
        std::optional<QString> file;
        if (library) {
            for (const WhisperModel& candidate : library->availableModels()) {
                if (candidate.name == model.name()) {
                    file = candidate.url;
                    break;
                }
            }
        }
        if (!file || !QFileInfo::exists(*file)) {
            localTranscriptionServiceLog().error(QStringLiteral("Model file not found for: %1").arg(model.name()));
            throw toTranscriptionError(WhisperEngineError::modelLoadFailed);
        }
        localTranscriptionServiceLog().notice(QStringLiteral("Loading model: %1").arg(model.name()));
        // Through the library: a load of this file already under way (the dictation's
        // own, started at recording start) is awaited and its context shared.
        auto loading = library->loadContext(*file);
        context = co_await std::move(loading);
        library = m_library.data();
        ++m_contextsCreated;
        if (!context) {
            localTranscriptionServiceLog().error(
                QStringLiteral("Failed to load model: %1 - %2")
                    .arg(model.name(), errorDescription(WhisperEngineError::modelLoadFailed)));
            throw toTranscriptionError(WhisperEngineError::modelLoadFailed);
        }
    }
    // A context of its own is not kept after a failure: it goes with this call.
    const bool borrowed = library && context == library->whisperContext();
    m_whisperContext = borrowed ? context : nullptr;
    if (token.isCancelled()) throw TranscriptionError::cancelled();

    const QString prompt = m_defaults.stringValue(settings::transcriptionPrompt).value_or(QString());
    // Long files go window by window, each through the same prompt and settings.
    auto transcribing =
        context->transcribeFile(audioFilePath, prompt, WhisperRunSettings::fromDefaults(m_defaults), token);
    const WindowedTranscript transcript = co_await std::move(transcribing);
    if (!transcript.fileError.isEmpty()) throw TranscriptionError::fileError(transcript.fileError);
    const std::optional<QString>& text = transcript.text;
    if (token.isCancelled()) throw TranscriptionError::cancelled();
    if (!text) {
        localTranscriptionServiceLog().error(QStringLiteral("Core transcription engine failed (whisper_full)."));
        throw toTranscriptionError(WhisperEngineError::whisperCoreFailed);
    }
    localTranscriptionServiceLog().notice(QStringLiteral("✅ Local transcription completed successfully."));

    library = m_library.data();
    if (!(library && library->whisperContext() == context)) {
        // A context of this call alone: free its model now.
        co_await context->releaseResources();
        m_whisperContext.reset();
    }
    co_return *text;
}

}  // namespace quillsong
