#pragma once
#include "transcription/transcription_service.h"

#include <QString>

namespace quillsong {

// The errors of the streaming code. They are TranscriptionErrors, so the dictation's
// streaming session catches them like any other engine failure.
class StreamingTranscriptionError : public TranscriptionError {
public:
    enum class Case { connectionFailed, serverError, missingAPIKey, notConnected };
    static const QString domainName;  // "StreamingTranscriptionError"

    // "Streaming connection failed: " followed by the reason.
    static StreamingTranscriptionError connectionFailed(const QString& reason);
    // "Streaming server error: " followed by the server's message.
    static StreamingTranscriptionError serverError(const QString& message);
    // "API key not configured for streaming transcription"
    static StreamingTranscriptionError missingAPIKey();
    // "Not connected to streaming transcription service"
    static StreamingTranscriptionError notConnected();

    Case errorCase() const { return m_case; }
    // The reason of connectionFailed, the message of serverError; empty otherwise.
    const QString& payload() const { return m_payload; }
    const QString& errorDescription() const { return localizedDescription(); }

private:
    StreamingTranscriptionError(Case c, QString payload, QString description);
    Case m_case;
    QString m_payload;
};

// A failure of the WebSocket transport itself (refused or failed handshake, lost
// connection, a socket that is gone). `code` is the QAbstractSocket::SocketError,
// or -1 when the socket reported none; the description is the socket's own text.
class WebSocketTransportError : public TranscriptionError {
public:
    static const QString domainName;  // "WebSocketTransportError"
    WebSocketTransportError(int socketError, QString description);
};

}  // namespace quillsong
