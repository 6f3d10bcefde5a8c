#include "cloud/cloud_endpoints.h"
#include "cloud/cloud_errors.h"
#include "cloud/cloud_http.h"
#include "cloud/json_fields.h"
#include "cloud/provider_clients.h"
#include "model/credentials/api_key_manager.h"
#include "platform/log/log.h"

#include <QJsonArray>
#include <QJsonObject>

namespace quillsong {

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
    const QString key = m_services.keys.getAPIKey(QStringLiteral("Gemini")).value_or(QString());
    if (key.isEmpty()) throw CloudTranscriptionError::missingAPIKey();
    const QUrl url =
        QUrl::fromEncoded(cloud::currentBaseURL(m_services.defaults, ModelProvider::gemini).toUtf8() +
                              "/v1beta/models/" + QUrl::toPercentEncoding(model.name()) + ":generateContent",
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

}  // namespace quillsong
