#pragma once
// Shared pieces of the credentials tests: the log capture, and a loopback HTTP server that records what it receives.
#include "support/log_capture.h"
#include "support/rigs.h"

#include <httplib.h>

#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quillsong::test {

// A service name no other test process uses.
inline QString uniqueService() {
    return QStringLiteral("com.quellstone.Quillsong.test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

struct RecordedRequest {
    std::string method;
    std::string path;
    std::string query;                                // raw target after "?", empty when none
    std::multimap<std::string, std::string> headers;  // names lower-cased
    bool hasHeader(const std::string& name) const { return headers.count(name) > 0; }
    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

// HTTP server on 127.0.0.1 on a free port; every GET is recorded and answered with
// the status the handler picks.
class LoopbackServer {
public:
    using Handler = std::function<int(const RecordedRequest&)>;
    explicit LoopbackServer(Handler handler) : m_handler(std::move(handler)) {
        m_server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            RecordedRequest recorded;
            recorded.method = request.method;
            recorded.path = request.path;
            if (auto q = request.target.find('?'); q != std::string::npos)
                recorded.query = request.target.substr(q + 1);
            for (const auto& [name, value] : request.headers) {
                std::string lowered = name;
                for (char& c : lowered) c = char(std::tolower(static_cast<unsigned char>(c)));
                recorded.headers.emplace(lowered, value);
            }
            {
                std::lock_guard lock(m_mutex);
                m_requests.push_back(recorded);
            }
            response.status = m_handler(recorded);
            if (response.status == 302) response.set_header("Location", "/elsewhere");
            response.set_content("{}", "application/json");
        });
        m_server.set_keep_alive_max_count(1);  // no idle connections to wait for on stop
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // stop() before the loop runs would be lost and the join would never return.
        while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LoopbackServer() {
        m_server.stop();
        m_thread.join();
    }
    int port() const { return m_port; }
    QUrl baseURL() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port)); }
    std::vector<RecordedRequest> requests() const {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    void clear() {
        std::lock_guard lock(m_mutex);
        m_requests.clear();
    }

private:
    Handler m_handler;
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<RecordedRequest> m_requests;
};

}  // namespace quillsong::test
