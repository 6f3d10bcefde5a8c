#include "transcription/transcription_service.h"

namespace quillsong {

namespace {
const QString kCancelledDomain = QStringLiteral("Cancellation");
const QString kFileDomain = QStringLiteral("AudioFile");
}  // namespace

TranscriptionError::TranscriptionError(QString domain, int code, QString description, QString recoverySuggestion)
    : m_domain(std::move(domain)),
      m_code(code),
      m_description(std::move(description)),
      m_recovery(std::move(recoverySuggestion)),
      m_what(m_description.toUtf8()) {}

TranscriptionError TranscriptionError::cancelled() {
    return TranscriptionError(kCancelledDomain, 1, QStringLiteral("The transcription was cancelled."));
}

bool TranscriptionError::isCancellation() const { return m_domain == kCancelledDomain; }

TranscriptionError TranscriptionError::fileError(const QString& description) {
    return TranscriptionError(kFileDomain, 1, description);
}

}  // namespace quillsong
