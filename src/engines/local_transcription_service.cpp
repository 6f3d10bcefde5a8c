#include "engines/local_transcription_service.h"

#include <QFileInfo>

#include "dictation/whisper_state.h"
#include "engines/wav_reader.h"
#include "engines/whisper_context.h"
#include "engines/whisper_state_error.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"

namespace quillsong {

namespace {
const Log& logger() {
    static const Log log("LocalTranscriptionService");
    return log;
}
}  // namespace

LocalTranscriptionService::LocalTranscriptionService(QString modelsDirectory, WhisperState* controller)
    : m_modelsDirectory(std::move(modelsDirectory)), m_whisperState(controller) {}

QCoro::Task<QString> LocalTranscriptionService::transcribe(QString audioFilePath, TranscriptionModel model,
                                                           CancellationToken token) {
    if (model.provider() != ModelProvider::local) throw toTranscriptionError(WhisperStateError::modelLoadFailed);
    logger().notice(QStringLiteral("Initiating local transcription for model: %1").arg(model.displayName()));

    // This call's context, held for the whole run whatever happens to the controller.
    std::shared_ptr<WhisperContext> context;
    WhisperState* controller = m_whisperState.data();
    // Borrow the controller's context only when the model it *holds* is the one asked for.
    if (controller && controller->isModelLoaded() && controller->whisperContext() && controller->loadedLocalModel() &&
        controller->loadedLocalModel()->name == model.name()) {
        context = controller->whisperContext();
        logger().notice(QStringLiteral("✅ Using already loaded model: %1").arg(model.name()));
    } else {
        std::optional<QString> file;
        if (controller) {
            for (const WhisperModel& candidate : controller->availableModels()) {
                if (candidate.name == model.name()) {
                    file = candidate.url;
                    break;
                }
            }
        }
        if (!file || !QFileInfo::exists(*file)) {
            logger().error(QStringLiteral("Model file not found for: %1").arg(model.name()));
            throw toTranscriptionError(WhisperStateError::modelLoadFailed);
        }
        logger().notice(QStringLiteral("Loading model: %1").arg(model.name()));
        context = co_await WhisperContext::createContext(*file);
        ++m_contextsCreated;
        if (!context) {
            logger().error(QStringLiteral("Failed to load model: %1 - %2")
                               .arg(model.name(), errorDescription(WhisperStateError::modelLoadFailed)));
            throw toTranscriptionError(WhisperStateError::modelLoadFailed);
        }
    }
    // A context of its own is not kept after a failure: it goes with this call.
    const bool borrowed = controller && context == controller->whisperContext();
    m_whisperContext = borrowed ? context : nullptr;
    if (token.isCancelled()) throw TranscriptionError::cancelled();

    WavDecodeResult audio = readWavFile(audioFilePath);
    if (!audio.ok()) throw TranscriptionError::fileError(audio.error);

    const QString prompt =
        UserDefaults::standard().stringValue(QStringLiteral("TranscriptionPrompt")).value_or(QString());
    auto run = context->transcribe(std::move(audio.samples), prompt, token);
    const std::optional<QString> text = co_await std::move(run);
    if (token.isCancelled()) throw TranscriptionError::cancelled();
    if (!text) {
        logger().error(QStringLiteral("Core transcription engine failed (whisper_full)."));
        throw toTranscriptionError(WhisperStateError::whisperCoreFailed);
    }
    logger().notice(QStringLiteral("✅ Local transcription completed successfully."));

    controller = m_whisperState.data();
    if (!(controller && controller->whisperContext() == context)) {
        // A context of this call alone: free its model now.
        co_await context->releaseResources();
        m_whisperContext.reset();
    }
    co_return *text;
}

}  // namespace quillsong
