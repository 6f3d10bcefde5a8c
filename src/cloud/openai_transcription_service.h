#pragma once
#include "cloud/cloud_client_services.h"
#include "model/catalog/transcription_model.h"
#include "platform/async/cancellation.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

namespace quillsong {

class Log;

// One OpenAI-style upload (the body of MultipartFormBuilder, a bearer key) and the
// reading of its `text` answer; shared by the OpenAI, Groq and custom-endpoint clients.
struct OpenAIStyleRequest {
    QString label;  // "OpenAI", "Groq", "OpenAI-compatible": names the API in log lines
    const Log* log = nullptr;
    QUrl url;
    QString apiKey;
    const UserDefaults* defaults = nullptr;  // the language and the prompt; must be set
    QString modelName;
    int timeoutMs = 60000;
};
QCoro::Task<QString> sendOpenAIStyleRequest(OpenAIStyleRequest request, QString audioPath, CancellationToken token);

// Transcribes with OpenAI's /v1/audio/transcriptions.
class OpenAITranscriptionService {
public:
    explicit OpenAITranscriptionService(cloud::ClientServices services) : m_services(services) {}
    QCoro::Task<QString> transcribe(QString audioPath, TranscriptionModel model, CancellationToken token = {});

private:
    cloud::ClientServices m_services;
};

}  // namespace quillsong
