#include "cloud/openai_transcription_service.h"

#include "cloud/cloud_endpoints.h"
#include "cloud/cloud_errors.h"
#include "cloud/cloud_http.h"
#include "cloud/json_fields.h"
#include "cloud/multipart_form_builder.h"
#include "model/credentials/api_key_manager.h"
#include "platform/log/log.h"

namespace quillsong {

namespace {
const Log& openaiTranscriptionServiceLog() {
    static const Log log("OpenAITranscriptionService");
    return log;
}
}  // namespace

// Throughout the cloud clients a coroutine is started in one statement and awaited in
// the next: GCC 12 destroys the temporaries of a co_await expression (such as the
// by-value arguments of the awaited call) twice.
QCoro::Task<QString> sendOpenAIStyleRequest(OpenAIStyleRequest call, QString audioPath, CancellationToken token) {
    const QString boundary = cloud::makeBoundary();
    QNetworkRequest request = cloud::makeRequest(call.url, call.timeoutMs);
    request.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary.toUtf8());
    // A custom endpoint may need no key: then no credentials header at all.
    if (!call.apiKey.isEmpty()) request.setRawHeader("Authorization", "Bearer " + call.apiKey.toUtf8());
    auto building = MultipartFormBuilder::createRequestBody(audioPath, call.modelName, boundary, *call.defaults);
    const QByteArray body = co_await std::move(building);

    auto sending = cloud::send("POST", request, body, token);
    const HttpAnswer answer = co_await std::move(sending);
    if (answer.status == 0) throw cloud::notHTTPResponse();
    if (!answer.isSuccess())
        throw cloud::statusFailure(answer, call.apiKey, call.log,
                                   call.label + QStringLiteral(" API request failed with status %1: %2"));
    QString why;
    if (const auto text = cloud::decodeStringField(answer.body, QStringLiteral("text"), &why)) co_return *text;
    call.log->error(QStringLiteral("Failed to decode ") + call.label + QStringLiteral(" API response: ") + why);
    throw CloudTranscriptionError::noTranscriptionReturned();
}

QCoro::Task<QString> OpenAITranscriptionService::transcribe(QString audioPath, TranscriptionModel model,
                                                            CancellationToken token) {
    const QString key = m_services.keys.getAPIKey(QStringLiteral("OpenAI")).value_or(QString());
    if (key.isEmpty()) throw CloudTranscriptionError::missingAPIKey();
    OpenAIStyleRequest call;
    call.label = QStringLiteral("OpenAI");
    call.log = &openaiTranscriptionServiceLog();
    call.url = QUrl(cloud::currentBaseURL(m_services.defaults, ModelProvider::openAI) +
                    QStringLiteral("/v1/audio/transcriptions"));
    call.apiKey = key;
    call.defaults = &m_services.defaults;
    call.modelName = model.name();
    call.timeoutMs = cloud::requestTimeoutMs(60000);
    auto uploading = sendOpenAIStyleRequest(call, audioPath, token);
    co_return co_await std::move(uploading);
}

}  // namespace quillsong
