#include "support/raw_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace quillsong::test {

QByteArray RawRequest::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return {};
}

bool RawRequest::hasHeader(const QByteArray& name) const {
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

RawHttpServer::RawHttpServer(const char* host) : m_host(QString::fromLatin1(host)) {
    m_listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    if (m_listenFd < 0 || ::inet_pton(AF_INET, host, &address.sin_addr) != 1 ||
        ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_listenFd, 16) != 0)
        throw std::runtime_error(std::string("RawHttpServer: cannot listen on ") + host);
    socklen_t length = sizeof address;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

RawHttpServer::~RawHttpServer() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        for (int fd : m_connectionFds) ::shutdown(fd, SHUT_RDWR);
    }
    ::shutdown(m_listenFd, SHUT_RDWR);
    ::close(m_listenFd);
    m_acceptThread.join();
    for (auto& t : m_connections) t.join();
    for (int fd : m_connectionFds) ::close(fd);
}

QString RawHttpServer::baseUrl() const { return QStringLiteral("http://%1:%2").arg(m_host).arg(m_port); }

void RawHttpServer::handle(const QByteArray& method, const std::string& pathRegex, Handler handler) {
    std::lock_guard lock(m_mutex);
    m_routes.push_back({method, std::regex(pathRegex), std::move(handler)});
}

void RawHttpServer::setBodyReadPace(int bytes, int pauseMs) {
    const int window = 64 * 1024;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);  // inherited by what it accepts
    std::lock_guard lock(m_mutex);
    m_paceBytes = bytes;
    m_pauseMs = pauseMs;
}

size_t RawHttpServer::connections() const {
    std::lock_guard lock(m_mutex);
    return m_connectionFds.size();
}

std::vector<RawRequest> RawHttpServer::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

size_t RawHttpServer::count(const QByteArray& path, const QByteArray& method) const {
    std::lock_guard lock(m_mutex);
    size_t n = 0;
    for (const auto& r : m_requests) n += r.path == path && (method.isEmpty() || r.method == method);
    return n;
}

void RawHttpServer::acceptLoop() {
    for (;;) {
        const int fd = ::accept(m_listenFd, nullptr, nullptr);
        if (fd < 0) return;
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            ::close(fd);
            return;
        }
        m_connectionFds.push_back(fd);
        m_connections.emplace_back([this, fd] { serve(fd); });
    }
}

namespace {
bool sendAll(int fd, const QByteArray& data) {
    qsizetype sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.constData() + sent, size_t(data.size() - sent), MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += n;
    }
    return true;
}
}  // namespace

void RawHttpServer::serve(int fd) {
    QByteArray buffer;
    char chunk[65536];
    auto fill = [&]() {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer.append(chunk, n);
        return true;
    };
    for (;;) {
        qsizetype end;
        while ((end = buffer.indexOf("\r\n\r\n")) < 0)
            if (!fill()) return;
        RawRequest request;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        buffer.remove(0, end + 4);
        const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
        request.method = start.value(0);
        request.target = start.value(1);
        request.path =
            request.target.left(request.target.indexOf('?') < 0 ? request.target.size() : request.target.indexOf('?'));
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            QByteArray line = lines[i];
            if (line.endsWith('\r')) line.chop(1);
            const qsizetype colon = line.indexOf(':');
            if (colon < 0) continue;
            const QByteArray name = line.left(colon).trimmed();
            QByteArray value = line.mid(colon + 1);  // trailing blanks are kept: they are part of what was sent
            while (value.startsWith(' ')) value.remove(0, 1);
            request.headers.append({name, value});
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) length = value.toLongLong();
        }
        int paceBytes;
        int pauseMs;
        {
            std::lock_guard lock(m_mutex);
            paceBytes = m_paceBytes;
            pauseMs = m_pauseMs;
        }
        while (buffer.size() < length) {
            if (paceBytes < 0) {
                if (!fill()) return;
                continue;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            if (paceBytes == 0) {
                std::lock_guard lock(m_mutex);
                if (m_stopping) return;
                continue;
            }
            // One burst: up to `paceBytes`, as fast as they come.
            for (qsizetype taken = 0; taken < paceBytes && buffer.size() < length;) {
                const qsizetype want =
                    std::min({qsizetype(paceBytes) - taken, qsizetype(sizeof chunk), length - buffer.size()});
                const ssize_t n = ::recv(fd, chunk, size_t(want), 0);
                if (n <= 0) return;
                buffer.append(chunk, n);
                taken += n;
            }
        }
        request.body = buffer.left(length);
        buffer.remove(0, length);

        Handler handler;
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(request);
            for (auto it = m_routes.rbegin(); it != m_routes.rend(); ++it)
                if (it->method == request.method && std::regex_match(request.path.toStdString(), it->path)) {
                    handler = it->handler;
                    break;
                }
        }
        RawResponse response;
        if (handler) {
            handler(request, response);
        } else {
            response.status = 404;
            response.contentType = "text/plain";
            response.body = "no handler";
        }
        if (response.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(response.delayMs));
        if (!response.raw.isEmpty()) {
            sendAll(fd, response.raw);
            ::shutdown(fd, SHUT_RDWR);
            return;
        }
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) +
                          " Status\r\nContent-Type: " + response.contentType + "\r\nContent-Length: " +
                          QByteArray::number(response.drop ? response.body.size() + 1000 : response.body.size()) +
                          "\r\n";
        for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
        head += "\r\n";
        bool sent = true;
        if (response.trickleMs > 0) {
            sent = sendAll(fd, head);
            for (qsizetype i = 0; sent && i < response.body.size(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(response.trickleMs));
                sent = sendAll(fd, response.body.mid(i, 1));
            }
        } else {
            sent = sendAll(fd, head + response.body);
        }
        if (!sent || response.drop) {
            ::shutdown(fd, SHUT_RDWR);
            return;
        }
    }
}

}  // namespace quillsong::test
