#include "cloud/cloud_endpoints.h"
#include "cloud/cloud_errors.h"
#include "cloud/cloud_http.h"
#include "cloud/json_fields.h"
#include "cloud/multipart_form_builder.h"
#include "cloud/provider_clients.h"
#include "model/credentials/api_key_manager.h"
#include "platform/log/log.h"

namespace quillsong {

namespace {
const Log& mistralLog() {
    static const Log log("MistralTranscriptionService");
    return log;
}
}  // namespace

const QString MistralTranscriptionService::errorDomain = QStringLiteral("MistralTranscriptionService");

QCoro::Task<QString> MistralTranscriptionService::transcribe(QString audioPath, TranscriptionModel model,
                                                             CancellationToken token) {
    mistralLog().notice(QStringLiteral("Sending transcription request to Mistral for model: %1").arg(model.name()));
    const QString key = m_services.keys.getAPIKey(QStringLiteral("Mistral")).value_or(QString());
    if (key.isEmpty()) {
        mistralLog().error(QStringLiteral("Mistral API key is missing."));
        throw CloudTranscriptionError::missingAPIKey();
    }
    const QUrl url(
        cloud::currentBaseURL(m_services.defaults, ModelProvider::mistral) + QStringLiteral("/v1/audio/transcriptions"),
        QUrl::StrictMode);
    if (!url.isValid()) throw CloudFailure(errorDomain, -1, QStringLiteral("Invalid API URL"));
    const QString boundary = cloud::makeBoundary();
    QNetworkRequest request = cloud::makeRequest(url, cloud::requestTimeoutMs(60000));
    request.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary.toUtf8());
    request.setRawHeader("x-api-key", key.toUtf8());

    MultipartBody body(boundary);
    body.appendField(QStringLiteral("model"), model.name());
    auto reading = cloud::readFile(audioPath);
    const std::optional<QByteArray> audio = co_await std::move(reading);
    if (!audio) throw CloudTranscriptionError::audioFileNotFound();
    body.appendFile(QStringLiteral("file"), cloud::fileName(audioPath), "audio/wav", *audio);

    try {
        auto sending = cloud::send("POST", request, body.finish(), token);
        const HttpAnswer answer = co_await std::move(sending);
        if (answer.status != 200) {
            HttpAnswer reported = answer;
            if (reported.status == 0) reported.status = 500;
            throw cloud::statusFailure(reported, key, &mistralLog(),
                                       QStringLiteral("Mistral transcription request failed with status code %1: %2"),
                                       QStringLiteral("No response body"));
        }
        QString why;
        if (const auto text = cloud::decodeStringField(answer.body, QStringLiteral("text"), &why)) {
            mistralLog().notice(QStringLiteral("Successfully received transcription from Mistral."));
            co_return *text;
        }
        mistralLog().error(QStringLiteral("Failed to decode Mistral response: ") + why);
        throw CloudTranscriptionError::noTranscriptionReturned();
    } catch (const CloudFailure& failure) {
        if (!failure.isCancellation())
            mistralLog().error(QStringLiteral("Mistral transcription request threw an error: ") +
                               failure.localizedDescription());
        throw;
    }
}

}  // namespace quillsong
