#include "cloud/cloud_http.h"

#include "model/settings/settings_keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/http/http_exchange.h"
#include "platform/log/log.h"
#include "platform/log/loggable_url.h"

#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>
#include <limits>
#include <memory>

namespace quillsong::cloud {

namespace {

std::optional<int> g_timeoutOverride;

}  // namespace

QNetworkAccessManager& networkManager() {
    static QNetworkAccessManager* manager = [] {
        auto* m = new QNetworkAccessManager();  // lives as long as the process
        m->setAutoDeleteReplies(false);
        return m;
    }();
    return *manager;
}

int requestTimeoutMs(int defaultMs) { return g_timeoutOverride.value_or(defaultMs); }

void setRequestTimeoutOverride(std::optional<int> ms) { g_timeoutOverride = ms; }

int exchangeBudgetMs(int idleMs, qint64 bodyBytes) {
    if (idleMs <= 0) return 0;
    const qint64 upload = bodyBytes * 1000 / kSlowUplinkBytesPerSecond;
    return int(std::min<qint64>(std::numeric_limits<int>::max(), 2 * qint64(idleMs) + upload));
}

namespace {

bool isRedirect(int status) { return status >= 300 && status <= 399 && status != 304; }

}  // namespace

QNetworkRequest makeRequest(const QUrl& url, int timeoutMs) {
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs);
    return request;
}

NetworkTransportError redirectRefused(const QUrl& target) {
    const QString where = target.host().isEmpty() ? QStringLiteral("another address") : target.host();
    return NetworkTransportError(
        NetworkTransportError::Kind::badServerResponse,
        QStringLiteral("The server redirected the request to %1. Redirects are not followed, so your API key and "
                       "audio were not sent there; check the service's address in Settings.")
            .arg(where));
}

QCoro::Task<HttpAnswer> send(QByteArray verb, QNetworkRequest request, QByteArray body, CancellationToken token) {
    if (token.isCancelled()) throw TranscriptionError::cancelled();
    http::Request exchange;
    exchange.verb = std::move(verb);
    exchange.url = request.url();
    for (const QByteArray& name : request.rawHeaderList())
        if (name.compare("Content-Length", Qt::CaseInsensitive) != 0)  // the transport counts the body itself
            exchange.headers.append({name, request.rawHeader(name)});
    exchange.body = std::move(body);
    exchange.stallMs = request.transferTimeout();
    exchange.deadlineMs = exchangeBudgetMs(exchange.stallMs, exchange.body.size());
    exchange.maxAnswerBytes = kMaxAnswerBytes;
    // The transport takes the answer piece by piece and stops at the cap, however the
    // peer frames it; a redirect comes back as the answer it is.
    auto sending = http::exchange(std::move(exchange), token);
    http::Response response = co_await sending;
    if (token.isCancelled()) throw TranscriptionError::cancelled();

    using Failure = http::Response::Failure;
    using K = NetworkTransportError::Kind;
    switch (response.failure) {
    case Failure::none: break;
    case Failure::notHTTP: co_return HttpAnswer{};  // status 0: each caller's "not an HTTP answer"
    case Failure::cancelled: throw TranscriptionError::cancelled();
    case Failure::oversized:
        throw NetworkTransportError(
            K::badServerResponse,
            QStringLiteral("The server's answer is larger than %1 MiB.").arg(kMaxAnswerBytes / (1024 * 1024)));
    case Failure::stalled:
    case Failure::pastDeadline:
        throw NetworkTransportError(K::timedOut, QStringLiteral("The request timed out."), QNetworkReply::TimeoutError);
    case Failure::connectionLost:
        throw NetworkTransportError(K::connectionLost, QStringLiteral("The network connection was lost."),
                                    QNetworkReply::RemoteHostClosedError);
    case Failure::cannotConnect:
    case Failure::secureConnectionFailed:
    case Failure::other: {
        const K kind = response.failure == Failure::cannotConnect            ? K::cannotConnect
                       : response.failure == Failure::secureConnectionFailed ? K::secureConnectionFailed
                                                                             : K::other;
        throw NetworkTransportError(kind,
                                    response.description.replace(request.url().toString(), loggableURL(request.url())));
    }
    }

    if (isRedirect(response.status)) throw redirectRefused(response.redirectTarget);
    HttpAnswer answer;
    answer.status = response.status;
    answer.body = std::move(response.body);
    answer.contentType = std::move(response.contentType);
    co_return answer;
}

CloudTranscriptionError notHTTPResponse() {
    return CloudTranscriptionError::networkError(NetworkTransportError(
        NetworkTransportError::Kind::badServerResponse, QStringLiteral("The server returned an invalid response.")));
}

QString bodyText(const QByteArray& body, const QString& fallback) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(body);
    if (decoder.hasError()) return fallback;
    return text;
}

namespace {

QString percentEncoded(const QString& secret, bool lowerHex) {
    QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(secret));
    if (lowerHex)
        for (qsizetype i = 0; i + 2 < encoded.size(); ++i)
            if (encoded[i] == u'%') {
                encoded[i + 1] = encoded[i + 1].toLower();
                encoded[i + 2] = encoded[i + 2].toLower();
            }
    return encoded;
}

}  // namespace

QString redacted(QString text, const QString& secret) {
    if (secret.size() < 4) return text;
    // The forms a peer may echo the key in: as sent, JSON-escaped (with and without
    // an escaped solidus) and percent-encoded (either case of hex digits).
    QString json = secret;
    json.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
    QString jsonSolidus = json;
    jsonSolidus.replace(u'/', QStringLiteral("\\/"));
    QStringList forms{secret, json, jsonSolidus, percentEncoded(secret, false), percentEncoded(secret, true)};
    forms.removeDuplicates();
    std::sort(forms.begin(), forms.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& form : forms) text.replace(form, QStringLiteral("••••"));
    return text;
}

CloudTranscriptionError statusFailure(const HttpAnswer& answer, const QString& key, const Log* log,
                                      const QString& logFormat, const QString& fallback) {
    const QString message = redacted(bodyText(answer.body, fallback), key);
    if (log && !logFormat.isEmpty()) log->error(QString(logFormat).arg(answer.status).arg(message));
    return CloudTranscriptionError::apiRequestFailed(answer.status, message);
}

QCoro::Task<std::optional<QByteArray>> readFile(QString path) {
    // The work is made outside the co_await expression: GCC 12 destroys temporaries
    // of such an expression twice.
    auto reading = runInPool([path]() -> std::optional<QByteArray> {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        QByteArray data = file.readAll();
        if (file.error() != QFileDevice::NoError) return std::nullopt;
        return data;
    });
    co_return co_await reading;
}

QString fileName(const QString& path) { return QFileInfo(path).fileName(); }

std::optional<QString> languageToSend(const UserDefaults& defaults) {
    const QString language = defaults.stringValue(settings::selectedLanguage).value_or(QStringLiteral("auto"));
    if (language == QLatin1String("auto") || language.isEmpty()) return std::nullopt;
    return language;
}

QString transcriptionPrompt(const UserDefaults& defaults) {
    return defaults.stringValue(settings::transcriptionPrompt).value_or(QString());
}

}  // namespace quillsong::cloud
