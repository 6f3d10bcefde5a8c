#include "cloud/cloud_errors.h"

namespace quillsong {

const QString NetworkTransportError::domainName = QStringLiteral("NetworkTransportError");

NetworkTransportError::NetworkTransportError(Kind kind, QString description, int qtCode)
    : CloudFailure(domainName, static_cast<int>(kind), std::move(description)), m_kind(kind), m_qtCode(qtCode) {}

const QString CloudTranscriptionError::domainName = QStringLiteral("CloudTranscriptionError");

CloudTranscriptionError::CloudTranscriptionError(Case c, QString description)
    : CloudFailure(domainName, static_cast<int>(c), std::move(description)), m_case(c) {}

CloudTranscriptionError CloudTranscriptionError::apiRequestFailed(int statusCode, const QString& message) {
    CloudTranscriptionError e(Case::apiRequestFailed, QStringLiteral("The API request failed with status code ") +
                                                          QString::number(statusCode) + QStringLiteral(": ") + message);
    e.m_statusCode = statusCode;
    e.m_message = message;
    return e;
}

CloudTranscriptionError CloudTranscriptionError::networkError(const NetworkTransportError& underlying) {
    CloudTranscriptionError e(Case::networkError,
                              QStringLiteral("A network error occurred: ") + underlying.localizedDescription());
    e.m_underlying = underlying;
    return e;
}

CloudTranscriptionError CloudTranscriptionError::unsupportedProvider() {
    return {Case::unsupportedProvider, QStringLiteral("The model provider is not supported by this service.")};
}

CloudTranscriptionError CloudTranscriptionError::missingAPIKey() {
    return {Case::missingAPIKey,
            QStringLiteral("API key for this service is missing. Please configure it in the settings.")};
}

CloudTranscriptionError CloudTranscriptionError::audioFileNotFound() {
    return {Case::audioFileNotFound, QStringLiteral("The audio file to transcribe could not be found.")};
}

CloudTranscriptionError CloudTranscriptionError::noTranscriptionReturned() {
    return {Case::noTranscriptionReturned, QStringLiteral("The API returned an empty or invalid response.")};
}

CloudTranscriptionError CloudTranscriptionError::dataEncodingError() {
    return {Case::dataEncodingError, QStringLiteral("Failed to encode the request body.")};
}

}  // namespace quillsong
