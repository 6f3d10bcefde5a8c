#include "platform/http/http_exchange.h"

#include "platform/http/curl_library.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>

#include <curl/curl.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quillsong::http {

namespace {

using Clock = std::chrono::steady_clock;
using Failure = Response::Failure;

// One exchange, shared by the caller's coroutine and the network thread. The caller
// writes `request` before handing it over and reads `response` once `done` finished;
// in between only the network thread touches them.
struct Transfer {
    Request request;
    Response response;
    QPromise<void> done;
    std::atomic<bool> stopRequested{false};

    // Network thread only.
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    char errorText[CURL_ERROR_SIZE] = {};
    Clock::time_point started;
    // The idle window: when it began and how many bytes had moved by then.
    Clock::time_point windowStart;
    qint64 windowBytes = 0;
    qint64 answerBytes = 0;
    curl_off_t uploaded = 0;
    std::vector<curl_socket_t> sockets;  // of a large upload's own connection
};

// A body this large goes on a connection of its own whose socket is watched: the send
// buffer takes megabytes at once, and only the socket tells how far the peer took them.
constexpr qint64 kWatchedBodyBytes = 256 * 1024;

int noteSocket(void* user, curl_socket_t socket, curlsocktype purpose) {
    if (purpose == CURLSOCKTYPE_IPCXN) static_cast<Transfer*>(user)->sockets.push_back(socket);
    return CURL_SOCKOPT_OK;
}

int closeSocket(void* user, curl_socket_t socket) {
    auto& sockets = static_cast<Transfer*>(user)->sockets;
    sockets.erase(std::remove(sockets.begin(), sockets.end(), socket), sockets.end());
    return ::close(socket);
}

// Bytes handed to the socket that the peer has not acknowledged yet.
qint64 unacknowledged(const Transfer& t) {
    qint64 queued = 0;
    for (const curl_socket_t socket : t.sockets) {
        int bytes = 0;
        if (::ioctl(socket, SIOCOUTQ, &bytes) == 0) queued += bytes;
    }
    return queued;
}

// Starts a new idle window once the current one has seen enough bytes move: the body
// as far as the peer took it, and the answer.
void noteMoved(Transfer& t) {
    const qint64 moved = std::max<qint64>(0, qint64(t.uploaded) - unacknowledged(t)) + t.answerBytes;
    if (moved - t.windowBytes < kStallWindowBytes) return;
    t.windowBytes = moved;
    t.windowStart = Clock::now();
}

bool countAnswerBytes(Transfer& t, size_t bytes) {
    if (t.request.maxAnswerBytes > 0 && t.answerBytes + qint64(bytes) > t.request.maxAnswerBytes) {
        t.response.failure = Failure::oversized;
        return false;
    }
    t.answerBytes += qint64(bytes);
    noteMoved(t);
    return true;
}

size_t takeBody(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    if (!countAnswerBytes(t, bytes)) return CURL_WRITEFUNC_ERROR;
    t.response.body.append(data, qsizetype(bytes));
    return bytes;
}

size_t takeHeader(char*, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    return countAnswerBytes(t, bytes) ? bytes : CURL_WRITEFUNC_ERROR;
}

int noteProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
    auto& t = *static_cast<Transfer*>(user);
    if (uploaded != t.uploaded) {
        t.uploaded = uploaded;
        noteMoved(t);
    }
    return 0;
}

Failure failureOf(CURLcode code) {
    switch (code) {
    case CURLE_OK: return Failure::none;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT: return Failure::cannotConnect;
    case CURLE_OPERATION_TIMEDOUT: return Failure::stalled;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE: return Failure::connectionLost;
    case CURLE_FILESIZE_EXCEEDED: return Failure::oversized;
    // Only http and https URLs are given, so an unsupported protocol is the peer's
    // answer (HTTP/0.9 or no status line at all).
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3: return Failure::notHTTP;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE: return Failure::secureConnectionFailed;
    default: return Failure::other;
    }
}

bool hasHeader(const Request& request, const QByteArray& name) {
    return std::any_of(request.headers.begin(), request.headers.end(),
                       [&](const auto& header) { return header.first.compare(name, Qt::CaseInsensitive) == 0; });
}

// The hosts never reached through a proxy: this machine's own, whatever no_proxy says,
// and those no_proxy names. Setting the list replaces libcurl's own reading of
// no_proxy, so the variable is read here, as libcurl reads it (lower case first).
QByteArray directHosts() {
    QByteArray fromEnvironment = qgetenv("no_proxy");
    if (fromEnvironment.isEmpty()) fromEnvironment = qgetenv("NO_PROXY");
    fromEnvironment = fromEnvironment.trimmed();
    if (fromEnvironment == "*") return fromEnvironment;
    QByteArray hosts = "localhost,127.0.0.0/8,::1";
    if (!fromEnvironment.isEmpty()) hosts += ',' + fromEnvironment;
    return hosts;
}

QString failureText(Failure failure) {
    switch (failure) {
    case Failure::cancelled: return QStringLiteral("The exchange was cancelled.");
    case Failure::stalled: return QStringLiteral("The exchange stopped moving for longer than its idle limit.");
    case Failure::pastDeadline: return QStringLiteral("The exchange took longer than its budget.");
    case Failure::oversized: return QStringLiteral("The answer is larger than the limit.");
    case Failure::notHTTP: return QStringLiteral("The server's answer is not an HTTP answer.");
    default: return {};
    }
}

// The process's network thread: one libcurl multi handle that runs every exchange, so
// connections (and their TLS sessions) are reused from one request to the next.
class NetworkThread {
public:
    static NetworkThread& instance() {
        static NetworkThread thread;
        return thread;
    }

    void submit(std::shared_ptr<Transfer> transfer) {
        {
            std::lock_guard lock(m_mutex);
            m_incoming.push_back(std::move(transfer));
        }
        wake();
    }

    // Thread-safe: the one multi call libcurl allows from any thread.
    void wake() { curl_multi_wakeup(m_multi); }

private:
    NetworkThread() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        m_multi = curl_multi_init();
        m_thread = std::thread([this] { run(); });
    }

    ~NetworkThread() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        wake();
        m_thread.join();
        curl_multi_cleanup(m_multi);
    }

    void start(const std::shared_ptr<Transfer>& t) {
        const Request& r = t->request;
        CURL* easy = curl_easy_init();
        t->easy = easy;
        t->started = t->windowStart = Clock::now();
        const QByteArray url = r.url.toEncoded();
        curl_easy_setopt(easy, CURLOPT_URL, url.constData());  // libcurl copies strings
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy, CURLOPT_NOPROXY, directHosts().constData());
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");  // every coding libcurl decodes
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t->errorText);
        curl_easy_setopt(easy, CURLOPT_PRIVATE, t.get());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, takeBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, t.get());
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, takeHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, t.get());
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, noteProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, t.get());
        if (r.maxAnswerBytes > 0) curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(r.maxAnswerBytes));
        if (!hasHeader(r, "User-Agent")) curl_easy_setopt(easy, CURLOPT_USERAGENT, "Quillsong/" QUILLSONG_VERSION);
        if (r.body.size() > kWatchedBodyBytes) {
            curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
            curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);  // so its sockets close with it
            curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, noteSocket);
            curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, t.get());
            curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, closeSocket);
            curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, t.get());
        }

        if (r.verb == "GET" && r.body.isEmpty()) {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        } else if (r.verb == "HEAD") {
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        } else {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(r.body.size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, r.body.constData());  // not copied: lives in t
            if (r.verb != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, r.verb.constData());
        }

        curl_slist* list = nullptr;
        for (const auto& [name, value] : r.headers) list = curl_slist_append(list, (name + ": " + value).constData());
        // No form type of libcurl's own for a body sent without one, and no wait for a
        // "100 Continue" that some servers never send.
        if (!hasHeader(r, "Content-Type")) list = curl_slist_append(list, "Content-Type:");
        if (!hasHeader(r, "Expect")) list = curl_slist_append(list, "Expect:");
        t->headerList = list;
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);

        curl_multi_add_handle(m_multi, easy);
        m_active.push_back(t);
    }

    void finish(const std::shared_ptr<Transfer>& t, Failure failure, CURLcode code) {
        Response& response = t->response;
        if (response.failure == Failure::none) response.failure = failure;
        if (response.failure == Failure::none) {
            long status = 0;
            curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
            response.status = int(status);
            const char* type = nullptr;
            if (curl_easy_getinfo(t->easy, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
                response.contentType = QByteArray(type);
            const char* location = nullptr;
            if (curl_easy_getinfo(t->easy, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
                response.redirectTarget = QUrl::fromEncoded(QByteArray(location));
        } else {
            // Our own limits in our words; the transport's failures in libcurl's.
            response.description = failureText(response.failure);
            if (response.description.isEmpty())
                response.description = QString::fromUtf8(t->errorText[0] ? t->errorText : curl_easy_strerror(code));
            response.body.clear();
        }
        curl_multi_remove_handle(m_multi, t->easy);
        curl_easy_cleanup(t->easy);
        curl_slist_free_all(t->headerList);
        t->easy = nullptr;
        t->headerList = nullptr;
        m_active.erase(std::find(m_active.begin(), m_active.end(), t));
        t->done.finish();
    }

    // The first of cancel, deadline and stall that has come, else none.
    static Failure overdue(Transfer& t, Clock::time_point now) {
        if (!t.sockets.empty()) noteMoved(t);  // the peer may have taken more of the body meanwhile
        if (t.stopRequested) return Failure::cancelled;
        if (t.request.deadlineMs > 0 && now - t.started >= std::chrono::milliseconds(t.request.deadlineMs))
            return Failure::pastDeadline;
        if (t.request.stallMs > 0 && now - t.windowStart >= std::chrono::milliseconds(t.request.stallMs))
            return Failure::stalled;
        return Failure::none;
    }

    // Milliseconds until the earliest deadline or stall limit of the running exchanges.
    int nextWakeMs(Clock::time_point now) const {
        auto wait = std::chrono::milliseconds(60000);
        for (const auto& t : m_active) {
            if (t->request.deadlineMs > 0)
                wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(
                                          t->started + std::chrono::milliseconds(t->request.deadlineMs) - now));
            if (t->request.stallMs > 0)
                wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(
                                          t->windowStart + std::chrono::milliseconds(t->request.stallMs) - now));
        }
        return int(std::max<qint64>(1, wait.count() + 1));
    }

    void run() {
        for (;;) {
            std::vector<std::shared_ptr<Transfer>> incoming;
            {
                std::lock_guard lock(m_mutex);
                if (m_stopping) break;
                incoming.swap(m_incoming);
            }
            for (const auto& t : incoming) start(t);

            int running = 0;
            curl_multi_perform(m_multi, &running);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(m_multi, &queued)) {
                if (message->msg != CURLMSG_DONE) continue;
                char* raw = nullptr;
                curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &raw);
                const auto* done = reinterpret_cast<const Transfer*>(raw);
                const CURLcode code = message->data.result;
                const auto it =
                    std::find_if(m_active.begin(), m_active.end(), [done](const auto& t) { return t.get() == done; });
                if (it != m_active.end()) finish(std::shared_ptr<Transfer>(*it), failureOf(code), code);
            }
            const Clock::time_point now = Clock::now();
            for (const auto& t : std::vector(m_active)) {
                const Failure failure = overdue(*t, now);
                if (failure != Failure::none) finish(t, failure, CURLE_OK);
            }
            curl_multi_poll(m_multi, nullptr, 0, nextWakeMs(Clock::now()), nullptr);
        }
        for (const auto& t : std::vector(m_active)) finish(t, Failure::cancelled, CURLE_OK);
        std::lock_guard lock(m_mutex);
        for (const auto& t : m_incoming) {
            t->response.failure = Failure::cancelled;
            t->done.finish();
        }
    }

    CURLM* m_multi = nullptr;
    std::mutex m_mutex;
    std::vector<std::shared_ptr<Transfer>> m_incoming;  // guarded by m_mutex
    bool m_stopping = false;                            // guarded by m_mutex
    std::vector<std::shared_ptr<Transfer>> m_active;    // network thread only
    std::thread m_thread;
};

// Asks the network thread to end the exchange should the caller stop waiting for it
// (its coroutine destroyed mid-wait).
struct StopWhenAbandoned {
    std::shared_ptr<Transfer> transfer;
    ~StopWhenAbandoned() {
        transfer->stopRequested = true;
        NetworkThread::instance().wake();
    }
};

}  // namespace

QCoro::Task<Response> exchange(Request request, CancellationToken token) {
    Response unsent;
    if (!loadTransferLibrary(&unsent.description)) {
        unsent.failure = Failure::other;
        co_return unsent;
    }
    auto transfer = std::make_shared<Transfer>();
    transfer->request = std::move(request);
    transfer->done.start();
    QFuture<void> done = transfer->done.future();
    const StopWhenAbandoned guard{transfer};
    const quint64 handler = token.addCancelHandler([t = std::weak_ptr<Transfer>(transfer)] {
        if (const auto transfer = t.lock()) {
            transfer->stopRequested = true;
            NetworkThread::instance().wake();
        }
    });
    NetworkThread::instance().submit(transfer);
    co_await done;
    if (handler != 0) token.removeCancelHandler(handler);
    co_return std::move(transfer->response);
}

}  // namespace quillsong::http
