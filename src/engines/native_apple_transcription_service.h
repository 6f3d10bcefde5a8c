#pragma once
#include "transcription/transcription_service.h"

namespace quillsong {

inline const QString kNativeAppleErrorDomain = QStringLiteral("NativeAppleTranscriptionService.ServiceError");
enum class NativeAppleServiceError {
    unsupportedOS,
    transcriptionFailed,
    localeNotSupported,
    invalidModel,
    assetAllocationFailed
};
QString errorDescription(NativeAppleServiceError error);
TranscriptionError toTranscriptionError(NativeAppleServiceError error);

// The system speech transcriber does not exist on Linux: a model of another kind
// fails with invalidModel, the system model with unsupportedOS.
class NativeAppleTranscriptionService : public TranscriptionService {
public:
    QCoro::Task<QString> transcribe(QString audioFilePath, TranscriptionModel model,
                                    CancellationToken token = {}) override;
    // The locale the language setting maps to ("en-US" for anything not listed).
    static QString localeIdentifier(const QString& languageCode);
};

}  // namespace quillsong
