#pragma once
#include "platform/async/cancellation.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <utility>

namespace quillsong::http {

// One HTTP request, sent exactly as given. A redirect is never followed.
struct Request {
    QByteArray verb = "GET";
    QUrl url;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Idle limit: the exchange ends when fewer than kStallWindowBytes were sent or
    // received within the last stallMs, so a silent peer and one that trickles a few
    // bytes at a time both end, while a slow upload that keeps moving goes on; 0: none.
    int stallMs = 0;
    int deadlineMs = 0;         // budget of the whole exchange; 0: none
    qint64 maxAnswerBytes = 0;  // answer headers and body together; 0: no cap
};

// The least a transfer moves within one idle window to count as moving.
inline constexpr qint64 kStallWindowBytes = 1024;

struct Response {
    enum class Failure {
        none,
        cancelled,
        stalled,
        pastDeadline,
        oversized,
        cannotConnect,
        connectionLost,
        secureConnectionFailed,
        notHTTP,  // the peer answered, but not in HTTP
        other,
    };
    Failure failure = Failure::none;
    QString description;  // the transport's own words when failure is not none
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    QUrl redirectTarget;  // the Location of a 3xx answer, resolved against the request's URL
};

// Sends `request` and waits for the whole answer without blocking the caller's event
// loop. The exchanges run on one network thread (libcurl, which keeps connections open
// for reuse); the answer is taken piece by piece as it arrives, so however much a peer
// sends, the process holds at most `maxAnswerBytes` plus one read buffer of it: a larger
// answer ends the exchange at the cap. Cancelling the token ends the exchange at once.
// Proxies come from the environment (http_proxy, https_proxy, no_proxy); this machine's
// own addresses (localhost, 127.0.0.0/8, ::1) are always reached directly. Certificates
// are verified against the system's store, and only http and https are spoken.
QCoro::Task<Response> exchange(Request request, CancellationToken token);

}  // namespace quillsong::http
