#include "model/credentials/key_check.h"

#include "platform/log/loggable_url.h"

#include <QTimer>

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

namespace quillsong {
namespace {

std::mutex g_overrideLock;
QUrl g_baseOverride;
std::atomic<qint64> g_timeoutMs{10000};

bool fitsInHeader(const QString& key) {
    for (const QChar c : key)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) return false;
    return true;
}

}  // namespace

void KeyCheckSettings::setBaseURLOverride(const QUrl& base) {
    std::lock_guard lock(g_overrideLock);
    g_baseOverride = base;
}

QUrl KeyCheckSettings::baseURLOverride() {
    std::lock_guard lock(g_overrideLock);
    return g_baseOverride;
}

void KeyCheckSettings::setTimeout(std::chrono::milliseconds timeout) { g_timeoutMs = timeout.count(); }

std::chrono::milliseconds KeyCheckSettings::timeout() { return std::chrono::milliseconds(g_timeoutMs.load()); }

std::optional<QNetworkRequest> makeKeyCheckRequest(const KeyCheckEndpoint& endpoint, const QString& key,
                                                   const QString& baseURL) {
    if (!fitsInHeader(key)) return std::nullopt;
    QUrl url(baseURL.isEmpty() ? QString::fromLatin1(endpoint.baseURL) : baseURL);
    if (const QUrl base = KeyCheckSettings::baseURLOverride(); !base.isEmpty()) {
        url.setScheme(base.scheme());
        url.setHost(base.host());
        url.setPort(base.port());
    }
    QString prefix = url.path();
    while (prefix.endsWith(u'/')) prefix.chop(1);
    url.setPath(prefix + QString::fromLatin1(endpoint.path));
    if (url.host().isEmpty()) return std::nullopt;
    if (!url.isValid()) return std::nullopt;

    QNetworkRequest request(url);
    const QByteArray value = key.toUtf8();
    switch (endpoint.credential) {
    case KeyCredential::Bearer: request.setRawHeader("Authorization", "Bearer " + value); break;
    case KeyCredential::Token: request.setRawHeader("Authorization", "Token " + value); break;
    case KeyCredential::XiAPIKey: request.setRawHeader("xi-api-key", value); break;
    case KeyCredential::XGoogAPIKey: request.setRawHeader("x-goog-api-key", value); break;
    case KeyCredential::AnthropicKey:
        request.setRawHeader("x-api-key", value);
        request.setRawHeader("anthropic-version", "2023-06-01");
        break;
    }
    return request;
}

QCoro::Task<KeyCheckAnswer> sendKeyCheck(QNetworkRequest request, std::optional<std::chrono::milliseconds> limit) {
    qint64 stallMs = KeyCheckSettings::timeout().count();
    if (limit) stallMs = std::min<qint64>(stallMs, std::max<qint64>(1, limit->count()));
    request.setTransferTimeout(int(stallMs));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    std::unique_ptr<QNetworkReply> reply(sharedNetworkManager().get(request));
    // Only the start of the body is kept; the rest is read and dropped as it comes.
    reply->setReadBufferSize(64 * 1024);
    QByteArray body;
    QNetworkReply* raw = reply.get();
    const auto take = [raw, &body] {
        const QByteArray chunk = raw->readAll();
        if (body.size() < kKeptKeyCheckBodyBytes) body += chunk.left(kKeptKeyCheckBodyBytes - body.size());
    };
    QObject::connect(raw, &QIODevice::readyRead, raw, take);
    if (limit) {
        auto* deadline = new QTimer(reply.get());  // goes with the reply
        deadline->setSingleShot(true);
        QObject::connect(deadline, &QTimer::timeout, reply.get(), &QNetworkReply::abort);
        deadline->start(int(std::max<qint64>(1, limit->count())));
    }
    if (!reply->isFinished()) co_await qCoro(reply.get()).waitForFinished();
    take();
    QObject::disconnect(raw, &QIODevice::readyRead, raw, nullptr);

    KeyCheckAnswer answer;
    answer.body = std::move(body);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A status line followed by a cut-off exchange (the time limit, a dropped
    // connection) is no answer: the key was not seen to be accepted.
    const QNetworkReply::NetworkError error = reply->error();
    const bool cutOff = (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) ||
                        error == QNetworkReply::ProtocolFailure;
    if (status.isValid() && !cutOff) {
        answer.isHTTP = true;
        answer.status = status.toInt();
    } else if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError) {
        answer.error = QStringLiteral("The request timed out.");  // the stall time-out or the deadline
    } else {
        // Qt's messages can quote the address; show it without query or user info.
        answer.error = reply->errorString().replace(request.url().toString(), loggableURL(request.url()));
    }
    co_return answer;
}

QCoro::Task<std::optional<KeyCheckAnswer>> checkKeyAtEndpoint(KeyCheckEndpoint endpoint, QString key,
                                                              std::optional<std::chrono::milliseconds> limit,
                                                              QString baseURL) {
    const std::optional<QNetworkRequest> request = makeKeyCheckRequest(endpoint, key, baseURL);
    if (!request) co_return std::nullopt;
    auto sending = sendKeyCheck(*request, limit);
    KeyCheckAnswer answer = co_await std::move(sending);
    if (answer.status == 404 && endpoint.fallbackPath) {
        KeyCheckEndpoint fallback = endpoint;
        fallback.path = endpoint.fallbackPath;
        fallback.fallbackPath = nullptr;
        auto retrying = checkKeyAtEndpoint(fallback, key, limit, baseURL);
        co_return co_await std::move(retrying);
    }
    co_return answer;
}

bool refusedOnlyForPermission(const KeyCheckEndpoint& endpoint, const KeyCheckAnswer& answer) {
    if (!endpoint.neededPermission || (answer.status != 401 && answer.status != 403)) return false;
    const QByteArray body = answer.body.toLower();
    return body.contains("missing_permission") || body.contains("permission") || body.contains("scope");
}

QString permissionNote(const KeyCheckEndpoint& endpoint) {
    return QStringLiteral("The key works for transcription; the key check needs %1.")
        .arg(QString::fromLatin1(endpoint.neededPermission));
}

QNetworkAccessManager& sharedNetworkManager() {
    thread_local std::unique_ptr<QNetworkAccessManager> manager;
    if (!manager) manager = std::make_unique<QNetworkAccessManager>();
    return *manager;
}

std::optional<KeyCheckEndpoint> speechKeyCheckEndpoint(const QString& keyStoreName) {
    static const struct {
        const char* name;
        KeyCheckEndpoint endpoint;
    } table[] = {
        {"Groq", {"https://api.groq.com", "/openai/v1/models", KeyCredential::Bearer}},
        {"ElevenLabs",
         {"https://api.elevenlabs.io", "/v1/user", KeyCredential::XiAPIKey, nullptr, "the user_read permission"}},
        {"Deepgram", {"https://api.deepgram.com", "/v1/auth/token", KeyCredential::Token, "/v1/projects"}},
        {"Mistral", {"https://api.mistral.ai", "/v1/models", KeyCredential::Bearer}},
        {"Gemini", {"https://generativelanguage.googleapis.com", "/v1/models", KeyCredential::XGoogAPIKey}},
        {"Soniox", {"https://api.soniox.com", "/v1/files", KeyCredential::Bearer, nullptr, "access to Files"}},
        {"OpenAI", {"https://api.openai.com", "/v1/models", KeyCredential::Bearer}},
    };
    for (const auto& row : table)
        if (keyStoreName == QLatin1String(row.name)) return row.endpoint;
    return std::nullopt;
}

}  // namespace quillsong
