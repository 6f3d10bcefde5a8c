#pragma once
#include "cloud/cloud_errors.h"
#include "platform/async/cancellation.h"

#include <QByteArray>
#include <QCoroTask>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <optional>

class QNetworkAccessManager;

namespace quillsong {

class Log;
class UserDefaults;

// What an HTTP exchange gave back: the status and the whole body, whatever the status.
struct HttpAnswer {
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    bool isSuccess() const { return status >= 200 && status <= 299; }
};

namespace cloud {

// The process's one Qt network manager, for the exchanges that do not go through send()
// (main thread).
QNetworkAccessManager& networkManager();

// Time budget of one request: `defaultMs`, unless an override is set.
int requestTimeoutMs(int defaultMs);
// Shortens every cloud request time-out (tests); nullopt restores the defaults.
void setRequestTimeoutOverride(std::optional<int> ms);

// A request with `timeoutMs` as its idle limit: the longest time the exchange may go
// without moving (http::Request::stallMs). send() never follows a redirect: a key or a
// recording stays with the host it was meant for.
QNetworkRequest makeRequest(const QUrl& url, int timeoutMs);

// The slowest uplink a long upload is given time for: 256 kbit/s.
inline constexpr qint64 kSlowUplinkBytesPerSecond = 32 * 1024;
// The budget of a whole exchange whose body has `bodyBytes`: the body sent at the slow
// uplink, and twice the idle limit for the peer's work and its answer. A trickling
// peer that stays just above the idle limit still ends; a moving upload never does.
int exchangeBudgetMs(int idleMs, qint64 bodyBytes);

// The largest answer body a cloud peer may send: transcripts, chat answers, error
// texts and model lists are all far smaller. A larger one is refused while it arrives.
inline constexpr qint64 kMaxAnswerBytes = 8 * 1024 * 1024;

// Sends the request and waits for the whole answer; the request carries the URL, the
// headers and the time-outs (makeRequest). The answer is read piece by piece on the
// network thread (platform/http), so a peer never makes the process hold more than the
// cap, whether it announces its length or sends chunks. HTTP error statuses are
// answers, not failures; an answer that is not HTTP at all comes back with status 0. Throws NetworkTransportError for transport failures (the
// time-outs included, a redirect, and a body over kMaxAnswerBytes) and
// TranscriptionError::cancelled() when the token was cancelled, which aborts the
// exchange at once.
QCoro::Task<HttpAnswer> send(QByteArray verb, QNetworkRequest request, QByteArray body, CancellationToken token);

// The failure of a request that the server redirected to `target` (not followed).
NetworkTransportError redirectRefused(const QUrl& target);

// networkError around badServerResponse: the answer was not an HTTP answer.
CloudTranscriptionError notHTTPResponse();

// The body as UTF-8 text, or `fallback` when it is not valid UTF-8.
QString bodyText(const QByteArray& body, const QString& fallback);
// `text` with every occurrence of `secret` masked (for logs and shown errors).
QString redacted(QString text, const QString& secret);

// apiRequestFailed for an answer outside 2xx: the body text (or "No error message"),
// with the key masked should the server echo it. Logs `logFormat` (with %1 the
// status, %2 the message) at error level when a logger is given.
CloudTranscriptionError statusFailure(const HttpAnswer& answer, const QString& key, const Log* log = nullptr,
                                      const QString& logFormat = {},
                                      const QString& fallback = QStringLiteral("No error message"));

// Reads the whole file off the main thread; nullopt when it cannot be read.
QCoro::Task<std::optional<QByteArray>> readFile(QString path);

// The last path component of a local file path.
QString fileName(const QString& path);

// The `SelectedLanguage` to send: nullopt for "auto", empty or unset.
std::optional<QString> languageToSend(const UserDefaults& defaults);
// `TranscriptionPrompt`, empty when unset.
QString transcriptionPrompt(const UserDefaults& defaults);

}  // namespace cloud
}  // namespace quillsong
