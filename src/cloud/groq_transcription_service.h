#pragma once
#include "cloud/cloud_client_services.h"
#include "model/catalog/transcription_model.h"
#include "platform/async/cancellation.h"

#include <QCoroTask>
#include <QString>

namespace quillsong {

// Transcribes with Groq's OpenAI-style endpoint, retrying a lost or missing connection,
// an answer that is not HTTP, 429 and 5xx answers: at most 1 + maxRetries attempts,
// waiting initialRetryDelay and then twice as long before each further one. A time-out
// ends at once, so a dead peer costs one idle limit. The waits end early on cancellation.
class GroqTranscriptionService {
public:
    explicit GroqTranscriptionService(cloud::ClientServices services, int baseTimeoutSeconds = 120, int maxRetries = 2,
                                      int initialRetryDelayMs = 1000);

    QCoro::Task<QString> transcribe(QString audioPath, TranscriptionModel model, CancellationToken token = {});
    // One attempt.
    QCoro::Task<QString> performRequest(QString audioPath, TranscriptionModel model, CancellationToken token);

    int baseTimeoutSeconds() const { return m_baseTimeoutSeconds; }
    int maxRetries() const { return m_maxRetries; }
    int initialRetryDelayMs() const { return m_initialRetryDelayMs; }

private:
    cloud::ClientServices m_services;
    int m_baseTimeoutSeconds;
    int m_maxRetries;
    int m_initialRetryDelayMs;
};

}  // namespace quillsong
