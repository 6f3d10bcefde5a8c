#pragma once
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
    QString modelName;
    int timeoutMs = 60000;
};
QCoro::Task<QString> sendOpenAIStyleRequest(OpenAIStyleRequest request, QString audioPath, CancellationToken token);

// Transcribes with OpenAI's /v1/audio/transcriptions.
class OpenAITranscriptionService {
public:
    QCoro::Task<QString> transcribe(QString audioPath, TranscriptionModel model, CancellationToken token = {});
};

}  // namespace quillsong
