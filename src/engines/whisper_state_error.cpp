#include "engines/whisper_state_error.h"

#include <QUuid>

namespace quillsong {

QString errorDescription(WhisperStateError error) {
    switch (error) {
    case WhisperStateError::modelLoadFailed: return QStringLiteral("Failed to load the transcription model.");
    case WhisperStateError::transcriptionFailed: return QStringLiteral("Failed to transcribe the audio.");
    case WhisperStateError::whisperCoreFailed: return QStringLiteral("The core transcription engine failed.");
    case WhisperStateError::unzipFailed: return QStringLiteral("Failed to unzip the downloaded Core ML model.");
    case WhisperStateError::unknownError: return QStringLiteral("An unknown error occurred.");
    }
    return {};
}

QString recoverySuggestion(WhisperStateError error) {
    switch (error) {
    case WhisperStateError::modelLoadFailed:
        return QStringLiteral("Try selecting a different model or redownloading the current model.");
    case WhisperStateError::transcriptionFailed:
        return QStringLiteral("Check the default model try again. If the problem persists, try a different model.");
    case WhisperStateError::whisperCoreFailed:
        return QStringLiteral(
            "This can happen due to an issue with the audio recording or insufficient system "
            "resources. Please try again, or restart the app.");
    case WhisperStateError::unzipFailed:
        return QStringLiteral(
            "The downloaded Core ML model archive might be corrupted. Try deleting the model and "
            "downloading it again. Check available disk space.");
    case WhisperStateError::unknownError:
        return QStringLiteral("Please restart the application. If the problem persists, contact support.");
    }
    return {};
}

QString errorId(WhisperStateError) { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

TranscriptionError toTranscriptionError(WhisperStateError error) {
    return TranscriptionError(kWhisperStateErrorDomain, static_cast<int>(error), errorDescription(error),
                              recoverySuggestion(error));
}

bool isWhisperStateError(const TranscriptionError& error, WhisperStateError which) {
    return error.is(kWhisperStateErrorDomain, static_cast<int>(which));
}

}  // namespace quillsong
