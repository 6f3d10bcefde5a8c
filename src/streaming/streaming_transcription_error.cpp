/*
 * Gives each streaming failure a domain, a numeric code and a readable description, all passed to
 * the TranscriptionError base.
 */
#include "streaming/streaming_transcription_error.h"

namespace quillsong {

const QString StreamingTranscriptionError::domainName = QStringLiteral("StreamingTranscriptionError");
const QString WebSocketTransportError::domainName = QStringLiteral("WebSocketTransportError");

// The enumerator's position becomes the numeric code, from connectionFailed as 0 to notConnected
// as 3, so reordering Case changes the codes.
StreamingTranscriptionError::StreamingTranscriptionError(Case c, QString payload, QString description)
    : TranscriptionError(domainName, static_cast<int>(c), std::move(description)),
      m_case(c),
      m_payload(std::move(payload)) {}

StreamingTranscriptionError StreamingTranscriptionError::connectionFailed(const QString& reason) {
    // The reason is kept twice: "Invalid WebSocket URL" alone as the payload, and after the prefix
    // in the description.
    return {Case::connectionFailed, reason, QStringLiteral("Streaming connection failed: ") + reason};
}

StreamingTranscriptionError StreamingTranscriptionError::serverError(const QString& message) {
    return {Case::serverError, message, QStringLiteral("Streaming server error: ") + message};
}

StreamingTranscriptionError StreamingTranscriptionError::missingAPIKey() {
    return {Case::missingAPIKey, {}, QStringLiteral("API key not configured for streaming transcription")};
}

StreamingTranscriptionError StreamingTranscriptionError::notConnected() {
    return {Case::notConnected, {}, QStringLiteral("Not connected to streaming transcription service")};
}

// Socket codes overlap the Case values, so a code identifies an error only together with its
// domain.
WebSocketTransportError::WebSocketTransportError(int socketError, QString description)
    : TranscriptionError(domainName, socketError, std::move(description)) {}

}  // namespace quillsong
