#include "transcription/whisper_engine_error.h"

#include <QUuid>

namespace quillsong {

QString errorDescription(WhisperEngineError error) {
    switch (error) {
    case WhisperEngineError::modelLoadFailed: return QStringLiteral("Failed to load the transcription model.");
    case WhisperEngineError::transcriptionFailed: return QStringLiteral("Failed to transcribe the audio.");
    case WhisperEngineError::whisperCoreFailed: return QStringLiteral("The core transcription engine failed.");
    case WhisperEngineError::unzipFailed: return QStringLiteral("Failed to unzip the downloaded Core ML model.");
    case WhisperEngineError::unknownError: return QStringLiteral("An unknown error occurred.");
    }
    return {};
}

QString recoverySuggestion(WhisperEngineError error) {
    switch (error) {
    case WhisperEngineError::modelLoadFailed:
        return QStringLiteral("Try selecting a different model or redownloading the current model.");
    case WhisperEngineError::transcriptionFailed:
        return QStringLiteral("Check the default model try again. If the problem persists, try a different model.");
    case WhisperEngineError::whisperCoreFailed:
        return QStringLiteral(
            "This can happen due to an issue with the audio recording or insufficient system "
            "resources. Please try again, or restart the app.");
    case WhisperEngineError::unzipFailed:
        return QStringLiteral(
            "The downloaded Core ML model archive might be corrupted. Try deleting the model and "
            "downloading it again. Check available disk space.");
    case WhisperEngineError::unknownError:
        return QStringLiteral("Please restart the application. If the problem persists, contact support.");
    }
    return {};
}

QString errorId(WhisperEngineError) { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

TranscriptionError toTranscriptionError(WhisperEngineError error) {
    return TranscriptionError(kWhisperEngineErrorDomain, static_cast<int>(error), errorDescription(error),
                              recoverySuggestion(error));
}

bool isWhisperEngineError(const TranscriptionError& error, WhisperEngineError which) {
    return error.is(kWhisperEngineErrorDomain, static_cast<int>(which));
}

}  // namespace quillsong
