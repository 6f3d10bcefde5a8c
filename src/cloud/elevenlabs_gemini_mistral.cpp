#include "cloud/cloud_endpoints.h"
#include "cloud/cloud_errors.h"
#include "cloud/cloud_http.h"
#include "cloud/json_fields.h"
#include "cloud/multipart_form_builder.h"
#include "cloud/provider_clients.h"
#include "model/credentials/api_key_manager.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"

#include <QJsonArray>
#include <QJsonObject>

namespace quillsong {

namespace {

QString providerKey(const char* provider) {
    return APIKeyManager::shared().getAPIKey(QString::fromLatin1(provider)).value_or(QString());
}

// The error of an audio file that cannot be read, as the file layer reports it.
CloudFailure fileReadError(const QString& path) {
    return CloudFailure(QStringLiteral("AudioFile"), 1,
                        QStringLiteral("The file \u201C%1\u201D couldn\u2019t be opened.").arg(cloud::fileName(path)));
}

}  // namespace

// ElevenLabs ---------------------------------------------------------------------

QCoro::Task<QString> ElevenLabsTranscriptionService::transcribe(QString audioPath, TranscriptionModel model,
                                                                CancellationToken token) {
    const QString key = providerKey("ElevenLabs");
    if (key.isEmpty()) throw CloudTranscriptionError::missingAPIKey();
    const QString boundary = cloud::makeBoundary();
    const QUrl url(cloud::currentBaseURL(ModelProvider::elevenLabs) + QStringLiteral("/v1/speech-to-text"));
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
    if (const auto language = cloud::languageToSend(UserDefaults::standard()))
        body.appendField(QStringLiteral("language_code"), *language);

    auto sending = cloud::send("POST", request, body.finish(), token);
    const HttpAnswer answer = co_await std::move(sending);
    if (answer.status == 0) throw cloud::notHTTPResponse();
    if (!answer.isSuccess()) throw cloud::statusFailure(answer, key);
    if (const auto text = cloud::decodeStringField(answer.body, QStringLiteral("text"), nullptr)) co_return *text;
    throw CloudTranscriptionError::noTranscriptionReturned();
}

// Gemini -------------------------------------------------------------------------

namespace {

const Log& geminiLog() {
    static const Log log("GeminiService");
    return log;
}

// The first candidate's first part's text; every candidate and part must be well
// formed. `decoded` is false when the body is not a Gemini answer.
std::optional<QString> geminiText(const QJsonDocument& document, bool* decoded, QString* why) {
    *decoded = false;
    const QJsonValue candidates = document.object().value(QLatin1String("candidates"));
    if (!document.isObject() || !candidates.isArray()) {
        *why = QStringLiteral("No value for key \"candidates\".");
        return std::nullopt;
    }
    for (const QJsonValue& candidate : candidates.toArray()) {
        const QJsonValue content = candidate.toObject().value(QLatin1String("content"));
        const QJsonValue parts = content.toObject().value(QLatin1String("parts"));
        if (!content.isObject() || !parts.isArray()) {
            *why = QStringLiteral("A candidate has no \"content\" with \"parts\".");
            return std::nullopt;
        }
        for (const QJsonValue& part : parts.toArray()) {
            if (!part.toObject().value(QLatin1String("text")).isString()) {
                *why = QStringLiteral("A part has no string \"text\".");
                return std::nullopt;
            }
        }
    }
    *decoded = true;
    const QJsonArray list = candidates.toArray();
    if (list.isEmpty()) return std::nullopt;
    const QJsonArray parts =
        list.first().toObject().value(QLatin1String("content")).toObject().value(QLatin1String("parts")).toArray();
    if (parts.isEmpty()) return std::nullopt;
    const QString text = parts.first().toObject().value(QLatin1String("text")).toString();
    if (text.isEmpty()) return std::nullopt;
    return text;
}

}  // namespace

const QString GeminiTranscriptionService::instruction =
    QStringLiteral("Please transcribe this audio file. Provide only the transcribed text.");

QCoro::Task<QString> GeminiTranscriptionService::transcribe(QString audioPath, TranscriptionModel model,
                                                            CancellationToken token) {
    const QString key = providerKey("Gemini");
    if (key.isEmpty()) throw CloudTranscriptionError::missingAPIKey();
    const QUrl url = QUrl::fromEncoded(cloud::currentBaseURL(ModelProvider::gemini).toUtf8() + "/v1beta/models/" +
                                           QUrl::toPercentEncoding(model.name()) + ":generateContent",
                                       QUrl::StrictMode);
    if (!url.isValid()) throw CloudTranscriptionError::dataEncodingError();
    geminiLog().notice(QStringLiteral("Starting Gemini transcription with model: %1").arg(model.name()));

    QNetworkRequest request = cloud::makeRequest(url, cloud::requestTimeoutMs(60000));
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("x-goog-api-key", key.toUtf8());
    auto reading = cloud::readFile(audioPath);
    const std::optional<QByteArray> audio = co_await std::move(reading);
    if (!audio) throw CloudTranscriptionError::audioFileNotFound();
    geminiLog().notice(QStringLiteral("Audio file loaded, size: %1 bytes").arg(audio->size()));

    const QJsonObject inlineData{{QStringLiteral("mimeType"), QStringLiteral("audio/wav")},
                                 {QStringLiteral("data"), QString::fromLatin1(audio->toBase64())}};
    const QJsonArray parts{QJsonObject{{QStringLiteral("text"), instruction}},
                           QJsonObject{{QStringLiteral("inlineData"), inlineData}}};
    const QJsonObject body{{QStringLiteral("contents"), QJsonArray{QJsonObject{{QStringLiteral("parts"), parts}}}}};
    const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
    geminiLog().notice(QStringLiteral("Request body encoded, sending to Gemini API"));

    auto sending = cloud::send("POST", request, json, token);
    const HttpAnswer answer = co_await std::move(sending);
    if (answer.status == 0) throw cloud::notHTTPResponse();
    if (!answer.isSuccess())
        throw cloud::statusFailure(answer, key, &geminiLog(),
                                   QStringLiteral("Gemini API request failed with status %1: %2"));
    QString why;
    bool decoded = false;
    std::optional<QString> text;
    if (const auto document = cloud::parseJson(answer.body, &why)) text = geminiText(*document, &decoded, &why);
    if (!decoded) {
        geminiLog().error(QStringLiteral("Failed to decode Gemini API response: ") + why);
        throw CloudTranscriptionError::noTranscriptionReturned();
    }
    if (!text) {
        geminiLog().error(QStringLiteral("No transcript found in Gemini response"));
        throw CloudTranscriptionError::noTranscriptionReturned();
    }
    geminiLog().notice(QStringLiteral("Gemini transcription successful, text length: %1").arg(text->size()));
    co_return text->trimmed();
}

// Mistral ------------------------------------------------------------------------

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
    const QString key = providerKey("Mistral");
    if (key.isEmpty()) {
        mistralLog().error(QStringLiteral("Mistral API key is missing."));
        throw CloudTranscriptionError::missingAPIKey();
    }
    const QUrl url(cloud::currentBaseURL(ModelProvider::mistral) + QStringLiteral("/v1/audio/transcriptions"),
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
