#pragma once
#include "transcription/transcription_service.h"

#include <QString>

#include <optional>

namespace quillsong {

// The failure of a cloud transcription: a domain naming its kind of error, a code
// telling the cases apart and the text the user is shown. Cancellation is
// TranscriptionError::cancelled().
class CloudFailure : public TranscriptionError {
public:
    CloudFailure(QString domain, int code, QString description)
        : TranscriptionError(std::move(domain), code, std::move(description)) {}
};

// A failure of the HTTP transport itself (no connection, time-out, dropped
// connection, an answer that is not HTTP). Codes follow the URL error codes the
// retry rules are written against.
class NetworkTransportError : public CloudFailure {
public:
    enum class Kind {
        timedOut = -1001,
        connectionLost = -1005,
        notConnected = -1009,
        badServerResponse = -1011,
        cannotConnect = -1004,
        secureConnectionFailed = -1200,
        other = -1,
    };
    static const QString domainName;  // "NetworkTransportError"

    NetworkTransportError(Kind kind, QString description, int qtCode = 0);
    Kind kind() const { return m_kind; }
    int qtCode() const { return m_qtCode; }  // the QNetworkReply::NetworkError, 0 when none

private:
    Kind m_kind;
    int m_qtCode;
};

// The error of every cloud batch client, with fixed user-facing descriptions.
class CloudTranscriptionError : public CloudFailure {
public:
    enum class Case {
        apiRequestFailed,
        networkError,
        unsupportedProvider,
        missingAPIKey,
        audioFileNotFound,
        noTranscriptionReturned,
        dataEncodingError,
    };
    static const QString domainName;  // "CloudTranscriptionError"

    static CloudTranscriptionError apiRequestFailed(int statusCode, const QString& message);
    static CloudTranscriptionError networkError(const NetworkTransportError& underlying);
    static CloudTranscriptionError unsupportedProvider();
    static CloudTranscriptionError missingAPIKey();
    static CloudTranscriptionError audioFileNotFound();
    static CloudTranscriptionError noTranscriptionReturned();
    static CloudTranscriptionError dataEncodingError();

    Case errorCase() const { return m_case; }
    int statusCode() const { return m_statusCode; }       // apiRequestFailed only
    const QString& message() const { return m_message; }  // apiRequestFailed only
    const std::optional<NetworkTransportError>& underlying() const { return m_underlying; }

private:
    CloudTranscriptionError(Case c, QString description);
    Case m_case;
    int m_statusCode = 0;
    QString m_message;
    std::optional<NetworkTransportError> m_underlying;
};

}  // namespace quillsong
