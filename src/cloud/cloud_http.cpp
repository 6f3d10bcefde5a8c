#include "cloud/cloud_http.h"

#include "model/settings/settings_keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"
#include "platform/log/loggable_url.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <memory>

namespace quillsong::cloud {

namespace {

std::optional<int> g_timeoutOverride;

struct DeleteLater {
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};

NetworkTransportError transportError(QNetworkReply::NetworkError error, const QString& description) {
    using K = NetworkTransportError::Kind;
    K kind = K::other;
    switch (error) {
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:  // the transfer time-out aborts the reply this way
        return NetworkTransportError(K::timedOut, QStringLiteral("The request timed out."), error);
    case QNetworkReply::RemoteHostClosedError:
        return NetworkTransportError(K::connectionLost, QStringLiteral("The network connection was lost."), error);
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return NetworkTransportError(K::notConnected, QStringLiteral("The Internet connection appears to be offline."),
                                     error);
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError: kind = K::cannotConnect; break;
    case QNetworkReply::SslHandshakeFailedError: kind = K::secureConnectionFailed; break;
    default: break;
    }
    return NetworkTransportError(kind, description, error);
}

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

namespace {

// The budget of the whole exchange, carried with the request from makeRequest to send.
constexpr auto kDeadlineAttribute = QNetworkRequest::Attribute(QNetworkRequest::User + 32);

bool isRedirect(int status) { return status >= 300 && status <= 399 && status != 304; }

}  // namespace

QNetworkRequest makeRequest(const QUrl& url, int timeoutMs) {
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs);
    request.setAttribute(kDeadlineAttribute, timeoutMs);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
    // Qt would follow a redirect to any host with the key headers (and, after a 307,
    // the recording) still on it. None is followed; send() reports it instead.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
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
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    std::unique_ptr<QNetworkReply, DeleteLater> reply(networkManager().sendCustomRequest(request, verb, body));
    QNetworkReply* raw = reply.get();
    // Qt reads no further than this ahead of us, and what arrives is taken at once: the
    // process holds at most the cap plus one buffer, however much the peer sends.
    raw->setReadBufferSize(kReadBufferBytes);
    const quint64 handler = token.addCancelHandler([raw] {
        // Queued to the reply's thread; dropped if the reply is gone by then.
        QMetaObject::invokeMethod(
            raw, [raw] { raw->abort(); }, Qt::QueuedConnection);
    });
    QByteArray received;
    bool oversized = false;
    const auto take = [raw, &received, &oversized] {
        if (oversized) return;
        if (received.size() + raw->bytesAvailable() > kMaxAnswerBytes) {
            oversized = true;
            raw->abort();
            return;
        }
        received += raw->readAll();
    };
    QObject::connect(raw, &QNetworkReply::readyRead, raw, take);
    QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [raw, &oversized](qint64, qint64 total) {
        if (oversized || total <= kMaxAnswerBytes) return;
        oversized = true;  // the announced length alone is too much
        raw->abort();
    });
    // Qt's transfer time-out restarts with every byte; this one does not.
    bool pastDeadline = false;
    auto* deadline = new QTimer(raw);  // goes with the reply
    const int budgetMs = request.attribute(kDeadlineAttribute, request.transferTimeout()).toInt();
    if (budgetMs > 0) {
        deadline->setSingleShot(true);
        QObject::connect(deadline, &QTimer::timeout, raw, [raw, &pastDeadline] {
            pastDeadline = true;
            raw->abort();
        });
        deadline->start(budgetMs);
    }
    if (!raw->isFinished()) co_await qCoro(raw, &QNetworkReply::finished);
    deadline->stop();
    QObject::disconnect(deadline, nullptr, raw, nullptr);
    if (!oversized && !token.isCancelled()) take();
    QObject::disconnect(raw, nullptr, raw, nullptr);
    if (handler != 0) token.removeCancelHandler(handler);
    if (token.isCancelled()) throw TranscriptionError::cancelled();
    if (oversized)
        throw NetworkTransportError(
            NetworkTransportError::Kind::badServerResponse,
            QStringLiteral("The server's answer is larger than %1 MiB.").arg(kMaxAnswerBytes / (1024 * 1024)));
    if (pastDeadline)
        throw NetworkTransportError(NetworkTransportError::Kind::timedOut, QStringLiteral("The request timed out."),
                                    QNetworkReply::TimeoutError);

    const QNetworkReply::NetworkError error = raw->error();
    // Network-layer and proxy failures: the transport failed, whatever status came.
    if (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)
        throw transportError(error, raw->errorString().replace(request.url().toString(), loggableURL(request.url())));

    HttpAnswer answer;
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    answer.status = status.isValid() ? status.toInt() : 0;
    if (isRedirect(answer.status)) {
        const QUrl target = raw->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        throw redirectRefused(request.url().resolved(target));
    }
    answer.body = std::move(received);
    answer.contentType = raw->header(QNetworkRequest::ContentTypeHeader).toByteArray();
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
