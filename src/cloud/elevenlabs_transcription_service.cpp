#include "cloud/cloud_endpoints.h"
#include "cloud/cloud_errors.h"
#include "cloud/cloud_http.h"
#include "cloud/json_fields.h"
#include "cloud/multipart_form_builder.h"
#include "cloud/provider_clients.h"
#include "model/credentials/api_key_manager.h"
#include "platform/defaults/user_defaults.h"

namespace quillsong {

namespace {

// The error of an audio file that cannot be read, as the file layer reports it.
CloudFailure fileReadError(const QString& path) {
    return CloudFailure(QStringLiteral("AudioFile"), 1,
                        QStringLiteral("The file \u201C%1\u201D couldn\u2019t be opened.").arg(cloud::fileName(path)));
}

}  // namespace

QCoro::Task<QString> ElevenLabsTranscriptionService::transcribe(QString audioPath, TranscriptionModel model,
                                                                CancellationToken token) {
    const QString key = m_services.keys.getAPIKey(QStringLiteral("ElevenLabs")).value_or(QString());
    if (key.isEmpty()) throw CloudTranscriptionError::missingAPIKey();
    const QString boundary = cloud::makeBoundary();
    const QUrl url(cloud::currentBaseURL(m_services.defaults, ModelProvider::elevenLabs) +
                   QStringLiteral("/v1/speech-to-text"));
    QNetworkRequest request = cloud::makeRequest(url, cloud::requestTimeoutMs(60000));
    request.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary.toUtf8());
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("xi-api-key", key.toUtf8());

    auto reading = cloud::readFile(audioPath);
    const std::optional<QByteArray> audio = co_await std::move(reading);
    if (!audio) throw fileReadError(audioPath);
    MultipartBody body(boundary);
    body.appendFile(QStringLiteral("file"), cloud::fileName(audioPath), "audio/wav", *audio);
    body.appendField(QStringLiteral("model_id"), model.name());
    body.appendField(QStringLiteral("temperature"), QStringLiteral("0.0"));
    body.appendField(QStringLiteral("tag_audio_events"), QStringLiteral("false"));
    if (const auto language = cloud::languageToSend(m_services.defaults))
        body.appendField(QStringLiteral("language_code"), *language);

    auto sending = cloud::send("POST", request, body.finish(), token);
    const HttpAnswer answer = co_await std::move(sending);
    if (answer.status == 0) throw cloud::notHTTPResponse();
    if (!answer.isSuccess()) throw cloud::statusFailure(answer, key);
    if (const auto text = cloud::decodeStringField(answer.body, QStringLiteral("text"), nullptr)) co_return *text;
    throw CloudTranscriptionError::noTranscriptionReturned();
}

}  // namespace quillsong
