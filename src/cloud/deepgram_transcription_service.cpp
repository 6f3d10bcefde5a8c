#include "cloud/cloud_endpoints.h"
#include "cloud/cloud_errors.h"
#include "cloud/cloud_http.h"
#include "cloud/json_fields.h"
#include "cloud/provider_clients.h"
#include "model/credentials/api_key_manager.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"

#include <QJsonArray>
#include <QJsonObject>

namespace quillsong {

namespace {

const Log& deepgramTranscriptionServiceLog() {
    static const Log log("DeepgramService");
    return log;
}

QByteArray queryValue(const QString& value) { return QUrl::toPercentEncoding(value); }

// results.channels[0].alternatives[0].transcript, strictly typed; `decoded` tells a
// body that is not a Deepgram answer from one without a transcript.
std::optional<QString> firstTranscript(const QJsonDocument& document, bool* decoded, QString* why) {
    *decoded = false;
    const QJsonValue results = document.object().value(QLatin1String("results"));
    const QJsonValue channels = results.toObject().value(QLatin1String("channels"));
    if (!document.isObject() || !results.isObject() || !channels.isArray()) {
        *why = QStringLiteral("The data is missing \"results.channels\".");
        return std::nullopt;
    }
    for (const QJsonValue& channel : channels.toArray()) {
        const QJsonValue alternatives = channel.toObject().value(QLatin1String("alternatives"));
        if (!alternatives.isArray()) {
            *why = QStringLiteral("A channel is missing \"alternatives\".");
            return std::nullopt;
        }
        for (const QJsonValue& alternative : alternatives.toArray()) {
            if (!alternative.toObject().value(QLatin1String("transcript")).isString()) {
                *why = QStringLiteral("An alternative is missing \"transcript\".");
                return std::nullopt;
            }
        }
    }
    *decoded = true;
    const QJsonArray list = channels.toArray();
    if (list.isEmpty()) return std::nullopt;
    const QJsonArray alternatives = list.first().toObject().value(QLatin1String("alternatives")).toArray();
    if (alternatives.isEmpty()) return std::nullopt;
    const QString transcript = alternatives.first().toObject().value(QLatin1String("transcript")).toString();
    if (transcript.isEmpty()) return std::nullopt;
    return transcript;
}

}  // namespace

DeepgramModelChoice deepgramModelChoice(const QString& catalogueName, const std::optional<QString>& language) {
    if (catalogueName == QLatin1String("nova-3-multilingual"))
        return {QStringLiteral("nova-3"), QStringLiteral("multi")};
    return {catalogueName, language};
}

QUrl DeepgramTranscriptionService::requestURL(const QString& baseURL, const QString& modelName,
                                              const std::optional<QString>& language) {
    const DeepgramModelChoice choice = deepgramModelChoice(modelName, language);
    QByteArray query = "model=" + queryValue(choice.model) + "&smart_format=true&punctuate=true&paragraphs=true";
    if (choice.language) query += "&language=" + queryValue(*choice.language);
    return QUrl::fromEncoded(baseURL.toUtf8() + "/v1/listen?" + query, QUrl::StrictMode);
}

QCoro::Task<QString> DeepgramTranscriptionService::transcribe(QString audioPath, TranscriptionModel model,
                                                              CancellationToken token) {
    const QString key = m_services.keys.getAPIKey(QStringLiteral("Deepgram")).value_or(QString());
    if (key.isEmpty()) throw CloudTranscriptionError::missingAPIKey();
    const QUrl url = requestURL(cloud::currentBaseURL(m_services.defaults, ModelProvider::deepgram), model.name(),
                                cloud::languageToSend(m_services.defaults));
    if (!url.isValid()) throw CloudTranscriptionError::dataEncodingError();

    QNetworkRequest request = cloud::makeRequest(url, cloud::requestTimeoutMs(60000));
    request.setRawHeader("Authorization", "Token " + key.toUtf8());
    request.setRawHeader("Content-Type", "audio/wav");
    auto reading = cloud::readFile(audioPath);
    const std::optional<QByteArray> audio = co_await std::move(reading);
    if (!audio) throw CloudTranscriptionError::audioFileNotFound();

    auto sending = cloud::send("POST", request, *audio, token);
    const HttpAnswer answer = co_await std::move(sending);
    if (answer.status == 0) throw cloud::notHTTPResponse();
    if (!answer.isSuccess())
        throw cloud::statusFailure(answer, key, &deepgramTranscriptionServiceLog(),
                                   QStringLiteral("Deepgram API request failed with status %1: %2"));
    QString why;
    const auto document = cloud::parseJson(answer.body, &why);
    bool decoded = false;
    std::optional<QString> transcript;
    if (document) transcript = firstTranscript(*document, &decoded, &why);
    if (!decoded) {
        deepgramTranscriptionServiceLog().error(QStringLiteral("Failed to decode Deepgram API response: ") + why);
        throw CloudTranscriptionError::noTranscriptionReturned();
    }
    if (!transcript) {
        deepgramTranscriptionServiceLog().error(QStringLiteral("No transcript found in Deepgram response"));
        throw CloudTranscriptionError::noTranscriptionReturned();
    }
    co_return *transcript;
}

}  // namespace quillsong
