#include "cloud/cloud_endpoints.h"
#include "cloud/cloud_errors.h"
#include "cloud/cloud_http.h"
#include "cloud/json_fields.h"
#include "cloud/multipart_form_builder.h"
#include "cloud/provider_clients.h"
#include "model/credentials/api_key_manager.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"

#include <QCollator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

#include <algorithm>

namespace quillsong {

namespace {

const Log& sonioxTranscriptionServiceLog() {
    static const Log log("SonioxTranscriptionService");
    return log;
}

QNetworkRequest sonioxRequest(const QString& url, const QString& key) {
    QNetworkRequest request = cloud::makeRequest(QUrl(url, QUrl::StrictMode), cloud::requestTimeoutMs(60000));
    request.setRawHeader("Authorization", "Bearer " + key.toUtf8());
    return request;
}

void checkURL(const QNetworkRequest& request) {
    if (!request.url().isValid()) throw CloudTranscriptionError::dataEncodingError();
}

// The shared check of the four answers: 2xx hands the body on.
QByteArray checkedBody(const HttpAnswer& answer, const QString& key) {
    if (answer.status == 0) throw cloud::notHTTPResponse();
    if (!answer.isSuccess()) throw cloud::statusFailure(answer, key);
    return answer.body;
}

QString decodedID(const QByteArray& body) {
    if (const auto id = cloud::decodeStringField(body, QStringLiteral("id"), nullptr)) return *id;
    throw CloudTranscriptionError::noTranscriptionReturned();
}

bool looksLikeHTML(const QByteArray& contentType, const QByteArray& body) {
    if (contentType.toLower().contains("html")) return true;
    const QByteArray start = body.trimmed().left(64).toLower();
    return start.startsWith("<!doctype") || start.startsWith("<html") || start.startsWith("<?xml");
}

}  // namespace

SonioxTranscriptionService::SonioxTranscriptionService(cloud::ClientServices services, VocabularySource vocabulary,
                                                       int pollIntervalMs, int maxWaitMs)
    : m_services(services),
      m_vocabulary(std::move(vocabulary)),
      m_pollIntervalMs(pollIntervalMs),
      m_maxWaitMs(maxWaitMs) {}

QStringList SonioxTranscriptionService::vocabularyTerms(QStringList words) {
    QCollator collator;  // the user's locale
    std::stable_sort(words.begin(), words.end(),
                     [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    QStringList terms;
    QSet<QString> seen;
    for (const QString& word : words) {
        const QString term = word.trimmed();
        if (term.isEmpty()) continue;
        const QString folded = term.toLower();
        if (seen.contains(folded)) continue;
        seen.insert(folded);
        terms.append(term);
    }
    return terms;
}

QCoro::Task<QString> SonioxTranscriptionService::transcribe(QString audioPath, TranscriptionModel model,
                                                            CancellationToken token) {
    const QString key = m_services.keys.getAPIKey(QStringLiteral("Soniox")).value_or(QString());
    if (key.isEmpty()) throw CloudTranscriptionError::missingAPIKey();
    const QString base = cloud::currentBaseURL(m_services.defaults, ModelProvider::soniox) + QStringLiteral("/v1");
    // The recording and its transcript are removed from the service once the call has
    // ended, whatever the outcome; the caller does not wait for that.
    std::optional<QString> fileID;
    std::optional<QString> jobID;
    QString text;
    try {
        auto uploading = uploadFile(base, audioPath, key, token);
        fileID = co_await std::move(uploading);
        auto creating = createTranscription(base, *fileID, key, model.name(), token);
        jobID = co_await std::move(creating);
        auto waiting = waitForCompletion(base, *jobID, key, token);
        co_await std::move(waiting);
        auto fetching = fetchTranscript(base, *jobID, key, token);
        text = co_await std::move(fetching);
    } catch (...) {
        if (fileID) deleteUploads(base, key, fileID, jobID);  // runs on by itself
        throw;
    }
    deleteUploads(base, key, fileID, jobID);  // runs on by itself
    if (text.trimmed().isEmpty()) throw CloudTranscriptionError::noTranscriptionReturned();
    co_return text;
}

QCoro::Task<void> SonioxTranscriptionService::deleteUploads(QString base, QString key, std::optional<QString> fileID,
                                                            std::optional<QString> jobID) {
    // The job first: it refers to the file.
    const std::pair<const char*, std::optional<QString>> targets[] = {{"transcriptions", jobID}, {"files", fileID}};
    for (const auto& [collection, id] : targets) {
        if (!id) continue;
        const QString what = QString::fromLatin1(collection) + QLatin1Char('/') + *id;
        const QNetworkRequest request = sonioxRequest(base + QLatin1Char('/') + what, key);
        if (!request.url().isValid()) continue;
        QString failure;
        try {
            auto sending = cloud::send("DELETE", request, {}, CancellationToken());
            const HttpAnswer answer = co_await std::move(sending);
            // 404: already gone.
            if (!answer.isSuccess() && answer.status != 404)
                failure = QStringLiteral("HTTP status %1").arg(answer.status);
        } catch (const TranscriptionError& error) {
            failure = cloud::redacted(error.localizedDescription(), key);
        }
        if (!failure.isEmpty())
            sonioxTranscriptionServiceLog().error(
                QStringLiteral("Could not delete %1 from Soniox: %2").arg(what, failure));
    }
}

QCoro::Task<QString> SonioxTranscriptionService::uploadFile(QString base, QString audioPath, QString key,
                                                            CancellationToken token) {
    QNetworkRequest request = sonioxRequest(base + QStringLiteral("/files"), key);
    checkURL(request);
    const QString boundary = cloud::makeBoundary();
    request.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary.toUtf8());
    auto reading = cloud::readFile(audioPath);
    const std::optional<QByteArray> audio = co_await std::move(reading);
    if (!audio) throw CloudTranscriptionError::audioFileNotFound();
    MultipartBody body(boundary);
    body.appendFile(QStringLiteral("file"), cloud::fileName(audioPath), "audio/wav", *audio);
    auto sending = cloud::send("POST", request, body.finish(), token);
    const HttpAnswer answer = co_await std::move(sending);
    co_return decodedID(checkedBody(answer, key));
}

QCoro::Task<QString> SonioxTranscriptionService::createTranscription(QString base, QString fileID, QString key,
                                                                     QString modelName, CancellationToken token) {
    QNetworkRequest request = sonioxRequest(base + QStringLiteral("/transcriptions"), key);
    checkURL(request);
    request.setRawHeader("Content-Type", "application/json");
    QJsonObject job{{QStringLiteral("file_id"), fileID},
                    {QStringLiteral("model"), modelName},
                    {QStringLiteral("enable_speaker_diarization"), false}};
    const QStringList terms = vocabularyTerms(m_vocabulary ? m_vocabulary() : QStringList());
    if (!terms.isEmpty())
        job.insert(QStringLiteral("context"),
                   QJsonObject{{QStringLiteral("terms"), QJsonArray::fromStringList(terms)}});
    if (const auto language = cloud::languageToSend(m_services.defaults)) {
        job.insert(QStringLiteral("language_hints"), QJsonArray{*language});
        job.insert(QStringLiteral("language_hints_strict"), true);
    }
    job.insert(QStringLiteral("enable_language_identification"), true);
    auto sending = cloud::send("POST", request, QJsonDocument(job).toJson(QJsonDocument::Compact), token);
    const HttpAnswer answer = co_await std::move(sending);
    co_return decodedID(checkedBody(answer, key));
}

QCoro::Task<void> SonioxTranscriptionService::waitForCompletion(QString base, QString jobID, QString key,
                                                                CancellationToken token) {
    const QString url = base + QStringLiteral("/transcriptions/") + jobID;
    checkURL(sonioxRequest(url, key));
    QElapsedTimer started;
    started.start();
    for (;;) {
        auto sending = cloud::send("GET", sonioxRequest(url, key), {}, token);
        const HttpAnswer answer = co_await std::move(sending);
        const QByteArray body = checkedBody(answer, key);
        const auto document = cloud::parseJson(body, nullptr);
        const QJsonObject object = document ? document->object() : QJsonObject();
        const QJsonValue status = object.value(QLatin1String("status"));
        if (status.isString()) {
            const QString state = status.toString().toLower();
            if (state == QLatin1String("completed")) co_return;
            // A job that failed will not complete: report the server's reason now.
            if (state == QLatin1String("error") || state == QLatin1String("failed")) {
                const QString reason = object.value(QLatin1String("error_message")).toString();
                throw CloudTranscriptionError::apiRequestFailed(
                    500, cloud::redacted(reason.isEmpty() ? QStringLiteral("Transcription failed") : reason, key));
            }
        }
        if (started.elapsed() > m_maxWaitMs)
            throw CloudTranscriptionError::apiRequestFailed(504, QStringLiteral("Transcription timed out"));
        if (!co_await sleepFor(m_pollIntervalMs, token)) throw TranscriptionError::cancelled();
    }
}

QCoro::Task<QString> SonioxTranscriptionService::fetchTranscript(QString base, QString jobID, QString key,
                                                                 CancellationToken token) {
    QNetworkRequest request = sonioxRequest(base + QStringLiteral("/transcriptions/") + jobID + "/transcript", key);
    checkURL(request);
    auto sending = cloud::send("GET", request, {}, token);
    const HttpAnswer answer = co_await std::move(sending);
    const QByteArray body = checkedBody(answer, key);
    if (const auto text = cloud::decodeStringField(body, QStringLiteral("text"), nullptr)) co_return *text;
    // A plain-text transcript is accepted; JSON without a text and error pages are not.
    if (cloud::parseJson(body, nullptr) || looksLikeHTML(answer.contentType, body))
        throw CloudTranscriptionError::noTranscriptionReturned();
    const QString text = cloud::bodyText(body, QString());
    if (text.isEmpty()) throw CloudTranscriptionError::noTranscriptionReturned();
    co_return text;
}

}  // namespace quillsong
