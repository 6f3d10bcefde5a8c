#pragma once
// A real HTTP server on 127.0.0.1 (random free port) for tests of HTTP clients.
// It runs on threads of its own, records every request it gets and answers with the
// handlers a test registers. Handlers run on the server's threads.
//
//   LoopbackHttpServer server;
//   server.handle("POST", "/v1/audio", [](const HttpRequestRecord& req, httplib::Response& res) {
//       res.set_content(R"({"text":"hi"})", "application/json");
//   });
//   ... point the client at server.baseUrl() ...
//   ASSERT_EQ(server.requests().size(), 1u);
#include <httplib.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

namespace quillsong::test {

struct HttpRequestRecord {
    QString method;
    QString path;       // decoded path, without the query
    QByteArray target;  // the request target as sent (path and query)
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;  // raw bytes, also for multipart bodies

    // First value of a header (case-insensitive name); empty when absent.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
    // A query parameter (decoded).
    QString queryItem(const QString& name) const;
};

// The request's body read as a JSON object (empty when it is not one).
inline QJsonObject jsonBody(const HttpRequestRecord& request) { return QJsonDocument::fromJson(request.body).object(); }

class LoopbackHttpServer {
public:
    using Handler = std::function<void(const HttpRequestRecord&, httplib::Response&)>;

    // Kept-alive connections make the server's end wait up to a second for idle ones;
    // a test that makes many servers closes each connection after its answer.
    enum class Connections { keptAlive, closedAfterEachAnswer };
    explicit LoopbackHttpServer(Connections connections = Connections::keptAlive);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    int port() const { return port_; }
    QString baseUrl() const;              // "http://127.0.0.1:<port>"
    QUrl url(const QString& path) const;  // baseUrl() + path

    // Answers requests whose method matches and whose path matches `pathRegex` (whole
    // path). The latest registration wins; unmatched requests get 404.
    void handle(const QString& method, const QString& pathRegex, Handler handler);

    std::vector<HttpRequestRecord> requests() const;
    size_t requestCount() const;
    HttpRequestRecord lastRequest() const;  // empty record when none came
    void clearRequests();

private:
    struct Route {
        QString method;
        std::regex path;
        Handler handler;
    };
    void dispatch(const httplib::Request& req, httplib::Response& res, std::string body);

    httplib::Server server_;
    std::thread thread_;
    int port_ = -1;
    mutable std::mutex mutex_;
    std::vector<Route> routes_;
    std::vector<HttpRequestRecord> requests_;
};

// Answers that are held back: every request the handler gets waits unanswered until
// release() (at the latest when this object goes; declare it after the server), so a
// client's own time-out or cancellation ends the exchange without racing a server that
// sleeps.
//
//   HeldAnswers held;
//   server.handle("POST", "/v1/x", held.handler());
class HeldAnswers {
public:
    HeldAnswers() : m_state(std::make_shared<State>()) {}
    ~HeldAnswers() { release(); }
    HeldAnswers(const HeldAnswers&) = delete;
    HeldAnswers& operator=(const HeldAnswers&) = delete;

    // Answers `body` once released.
    LoopbackHttpServer::Handler handler(std::string body = "{}") const {
        return [state = m_state, body](const HttpRequestRecord&, httplib::Response& res) {
            std::unique_lock lock(state->mutex);
            ++state->arrived;
            state->changed.notify_all();
            state->changed.wait(lock, [&] { return state->released; });
            res.set_content(body, "application/json");
        };
    }
    // How many requests came so far.
    int arrived() const {
        std::lock_guard lock(m_state->mutex);
        return m_state->arrived;
    }
    void release() {
        std::lock_guard lock(m_state->mutex);
        m_state->released = true;
        m_state->changed.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
        int arrived = 0;
    };
    std::shared_ptr<State> m_state;
};

}  // namespace quillsong::test
