#include "support/loopback_http.h"
#include "support/waits.h"

#include <QUrlQuery>

#include <chrono>
#include <stdexcept>

namespace quillsong::test {

QByteArray HttpRequestRecord::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return {};
}

bool HttpRequestRecord::hasHeader(const QByteArray& name) const {
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

QString HttpRequestRecord::queryItem(const QString& name) const {
    const qsizetype q = target.indexOf('?');
    if (q < 0) return {};
    return QUrlQuery(QString::fromUtf8(target.mid(q + 1))).queryItemValue(name, QUrl::FullyDecoded);
}

LoopbackHttpServer::LoopbackHttpServer(Connections connections) {
    // One catch-all route per method; bodies are read raw (multipart included).
    auto withBody = [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
        std::string body;
        reader([&](const char* data, size_t n) {
            body.append(data, n);
            return true;
        });
        dispatch(req, res, std::move(body));
    };
    auto withoutBody = [this](const httplib::Request& req, httplib::Response& res) { dispatch(req, res, req.body); };
    const std::string any = ".*";
    server_.Get(any, withoutBody);
    server_.Options(any, withoutBody);
    server_.Post(any, withBody);
    server_.Put(any, withBody);
    server_.Patch(any, withBody);
    server_.Delete(any, withBody);
    // Clients keep connections open; a short keep-alive keeps shutdown quick.
    server_.set_keep_alive_timeout(1);
    if (connections == Connections::closedAfterEachAnswer) server_.set_keep_alive_max_count(1);

    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("LoopbackHttpServer: cannot bind 127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() only works once the accept loop runs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEventWaitMs);
    while (!server_.is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackHttpServer::~LoopbackHttpServer() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
}

QString LoopbackHttpServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

QUrl LoopbackHttpServer::url(const QString& path) const { return QUrl(baseUrl() + path); }

void LoopbackHttpServer::handle(const QString& method, const QString& pathRegex, Handler handler) {
    std::lock_guard lock(mutex_);
    routes_.push_back({method.toUpper(), std::regex(pathRegex.toStdString()), std::move(handler)});
}

void LoopbackHttpServer::dispatch(const httplib::Request& req, httplib::Response& res, std::string body) {
    HttpRequestRecord record;
    record.method = QString::fromStdString(req.method);
    record.path = QString::fromStdString(req.path);
    record.target = QByteArray::fromStdString(req.target);
    for (const auto& [key, value] : req.headers)
        record.headers.append({QByteArray::fromStdString(key), QByteArray::fromStdString(value)});
    record.body = QByteArray::fromStdString(body);

    Handler handler;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(record);
        for (auto it = routes_.rbegin(); it != routes_.rend(); ++it) {
            if (it->method == record.method && std::regex_match(req.path, it->path)) {
                handler = it->handler;
                break;
            }
        }
    }
    if (!handler) {
        res.status = 404;
        res.set_content("no handler for " + req.method + " " + req.path, "text/plain");
        return;
    }
    handler(record, res);
}

std::vector<HttpRequestRecord> LoopbackHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

size_t LoopbackHttpServer::requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

HttpRequestRecord LoopbackHttpServer::lastRequest() const {
    std::lock_guard lock(mutex_);
    return requests_.empty() ? HttpRequestRecord{} : requests_.back();
}

void LoopbackHttpServer::clearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

}  // namespace quillsong::test
