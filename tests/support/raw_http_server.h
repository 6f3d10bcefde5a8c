#pragma once
// A minimal HTTP/1.1 server on 127.0.0.1 that keeps every request byte for byte,
// multipart bodies included (cpp-httplib parses those itself), and can stall or drop
// an answer. Handlers run on the server's connection threads.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

namespace quillsong::test {

struct RawRequest {
    QByteArray method;
    QByteArray target;  // path and query as sent
    QByteArray path;    // without the query
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
};

struct RawResponse {
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;  // further headers (e.g. Location)
    int delayMs = 0;                               // wait before answering
    bool drop = false;                             // send the headers, part of the body, then close
    int trickleMs = 0;                             // send the body one byte at a time, this far apart
    QByteArray raw;                                // sent as it is in place of an HTTP answer, then closed
};

class RawHttpServer {
public:
    using Handler = std::function<void(const RawRequest&, RawResponse&)>;
    // `host` is an IPv4 loopback address: 127.0.0.2 stands for another host.
    explicit RawHttpServer(const char* host = "127.0.0.1");
    ~RawHttpServer();
    RawHttpServer(const RawHttpServer&) = delete;
    RawHttpServer& operator=(const RawHttpServer&) = delete;

    QString baseUrl() const;
    // The latest registration whose method and whole path match answers; else 404.
    void handle(const QByteArray& method, const std::string& pathRegex, Handler handler);
    // Reads request bodies in bursts of `bytes` with a pause of `pauseMs` before each,
    // through a small receive window: a peer at the end of a slow, bursty link. `bytes`
    // 0 reads no body at all: a peer that went silent. Set before connecting.
    void setBodyReadPace(int bytes, int pauseMs);
    std::vector<RawRequest> requests() const;
    // Connections accepted so far (a request whose body was never read whole is in
    // no requests() list, but its connection is counted here).
    size_t connections() const;
    // Requests whose path is exactly `path` (and whose method is `method`, when given).
    size_t count(const QByteArray& path, const QByteArray& method = {}) const;

private:
    void acceptLoop();
    void serve(int fd);

    struct Route {
        QByteArray method;
        std::regex path;
        Handler handler;
    };
    int m_listenFd = -1;
    int m_port = 0;
    QString m_host;
    std::thread m_acceptThread;
    mutable std::mutex m_mutex;
    std::vector<Route> m_routes;
    std::vector<RawRequest> m_requests;
    std::vector<std::thread> m_connections;
    std::vector<int> m_connectionFds;
    bool m_stopping = false;
    int m_paceBytes = -1;  // -1: bodies read at full speed
    int m_pauseMs = 0;
};

}  // namespace quillsong::test
