#pragma once
#include <QString>

#include "dictation/transcription_service.h"

namespace quillsong {

// Errors of the local whisper engine and its model files.
enum class WhisperStateError { modelLoadFailed, transcriptionFailed, whisperCoreFailed, unzipFailed, unknownError };

inline const QString kWhisperStateErrorDomain = QStringLiteral("WhisperStateError");

QString errorDescription(WhisperStateError error);
QString recoverySuggestion(WhisperStateError error);
// A fresh random UUID text on every call.
QString errorId(WhisperStateError error);

TranscriptionError toTranscriptionError(WhisperStateError error);
bool isWhisperStateError(const TranscriptionError& error, WhisperStateError which);

}  // namespace quillsong
