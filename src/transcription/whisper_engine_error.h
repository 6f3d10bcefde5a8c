#pragma once
#include <QString>

#include "transcription/transcription_service.h"

namespace quillsong {

// Errors of the local whisper engine and its model files.
enum class WhisperEngineError { modelLoadFailed, transcriptionFailed, whisperCoreFailed, unzipFailed, unknownError };

inline const QString kWhisperEngineErrorDomain = QStringLiteral("WhisperEngineError");

QString errorDescription(WhisperEngineError error);
QString recoverySuggestion(WhisperEngineError error);
// A fresh random UUID text on every call.
QString errorId(WhisperEngineError error);

TranscriptionError toTranscriptionError(WhisperEngineError error);
bool isWhisperEngineError(const TranscriptionError& error, WhisperEngineError which);

}  // namespace quillsong
