#include "cloud/groq_transcription_service.h"

#include "cloud/cloud_endpoints.h"
#include "cloud/cloud_errors.h"
#include "cloud/cloud_http.h"
#include "cloud/openai_transcription_service.h"
#include "model/credentials/api_key_manager.h"
#include "platform/log/log.h"

namespace quillsong {

namespace {

const Log& groqTranscriptionServiceLog() {
    static const Log log("GroqService");
    return log;
}

enum class RetryKind { none, network, status, url };

RetryKind classify(const CloudFailure& failure, int* status) {
    if (const auto* cloudError = dynamic_cast<const CloudTranscriptionError*>(&failure)) {
        if (cloudError->errorCase() == CloudTranscriptionError::Case::networkError) return RetryKind::network;
        if (cloudError->errorCase() == CloudTranscriptionError::Case::apiRequestFailed) {
            *status = cloudError->statusCode();
            if (*status == 429 || (*status >= 500 && *status <= 599)) return RetryKind::status;
        }
        return RetryKind::none;
    }
    if (const auto* transport = dynamic_cast<const NetworkTransportError*>(&failure)) {
        using K = NetworkTransportError::Kind;
        const K kind = transport->kind();
        // A time-out is not retried: the peer already had the whole idle limit, and a
        // second and third wait would keep the user waiting three times as long.
        if (kind == K::connectionLost || kind == K::notConnected) return RetryKind::url;
    }
    return RetryKind::none;
}

QString seconds(int ms) { return QString::number(ms / 1000.0, 'f', 6); }

}  // namespace

GroqTranscriptionService::GroqTranscriptionService(cloud::ClientServices services, int baseTimeoutSeconds,
                                                   int maxRetries, int initialRetryDelayMs)
    : m_services(services),
      m_baseTimeoutSeconds(baseTimeoutSeconds),
      m_maxRetries(maxRetries),
      m_initialRetryDelayMs(initialRetryDelayMs) {}

QCoro::Task<QString> GroqTranscriptionService::performRequest(QString audioPath, TranscriptionModel model,
                                                              CancellationToken token) {
    // The key is looked up again for every attempt.
    const QString key = m_services.keys.getAPIKey(QStringLiteral("Groq")).value_or(QString());
    if (key.isEmpty()) throw CloudTranscriptionError::missingAPIKey();
    OpenAIStyleRequest call;
    call.label = QStringLiteral("Groq");
    call.log = &groqTranscriptionServiceLog();
    call.url = QUrl(cloud::currentBaseURL(m_services.defaults, ModelProvider::groq) +
                    QStringLiteral("/openai/v1/audio/transcriptions"));
    call.apiKey = key;
    call.defaults = &m_services.defaults;
    call.modelName = model.name();
    call.timeoutMs = cloud::requestTimeoutMs(m_baseTimeoutSeconds * 1000);
    auto uploading = sendOpenAIStyleRequest(call, audioPath, token);
    co_return co_await std::move(uploading);
}

QCoro::Task<QString> GroqTranscriptionService::transcribe(QString audioPath, TranscriptionModel model,
                                                          CancellationToken token) {
    int retryCount = 0;
    int delayMs = m_initialRetryDelayMs;
    for (;;) {
        std::optional<NetworkTransportError> lastURLError;
        std::exception_ptr failure;
        RetryKind kind = RetryKind::none;
        int status = 0;
        try {
            auto attempt = performRequest(audioPath, model, token);
            co_return co_await std::move(attempt);
        } catch (const CloudFailure& error) {
            kind = classify(error, &status);
            if (kind == RetryKind::none) throw;
            if (kind == RetryKind::url) lastURLError = static_cast<const NetworkTransportError&>(error);
            failure = std::current_exception();
        }
        ++retryCount;
        if (retryCount > m_maxRetries) {
            if (kind == RetryKind::url) {
                groqTranscriptionServiceLog().error(
                    QStringLiteral("Transcription request failed after %1 retries with network error.")
                        .arg(m_maxRetries));
                throw CloudTranscriptionError::networkError(*lastURLError);
            }
            groqTranscriptionServiceLog().error(
                QStringLiteral("Transcription request failed after %1 retries.").arg(m_maxRetries));
            std::rethrow_exception(failure);
        }
        const QString attempt = QStringLiteral("(Attempt %1/%2)").arg(retryCount).arg(m_maxRetries);
        switch (kind) {
        case RetryKind::network:
            groqTranscriptionServiceLog().error(
                QStringLiteral("Transcription request failed, retrying in %1s... ").arg(seconds(delayMs)) + attempt);
            break;
        case RetryKind::status:
            groqTranscriptionServiceLog().error(
                QStringLiteral("Transcription request failed with status %1, retrying in %2s... ")
                    .arg(status)
                    .arg(seconds(delayMs)) +
                attempt);
            break;
        default:
            groqTranscriptionServiceLog().error(
                QStringLiteral("Transcription request failed with network error, retrying in %1s... ")
                    .arg(seconds(delayMs)) +
                attempt);
            break;
        }
        if (!co_await sleepFor(delayMs, token)) throw TranscriptionError::cancelled();
        delayMs *= 2;
    }
}

}  // namespace quillsong
