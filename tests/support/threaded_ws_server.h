#pragma once
// A WebSocket server on 127.0.0.1 (random free port) on a thread of its own, so that it
// takes frames while the test's main thread is busy. It notes when each binary frame
// arrives, answers a text frame holding "Finalize" with Deepgram's final result, and
// can be waited on without an event loop (header only: the benchmarks use it too).
//
//   ThreadedWebSocketServer server;
//   ... client streams to server.url() ...
//   ASSERT_TRUE(server.waitForBinaryFrames(3, 30000));  // blocks this thread
#include <QList>
#include <QThread>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace quillsong::test {

class ThreadedWebSocketServer : public QObject {
public:
    struct Frame {
        std::chrono::steady_clock::time_point at;
        QByteArray data;
    };

    ThreadedWebSocketServer() {
        moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(
            this, [this] { listen(); }, Qt::BlockingQueuedConnection);
    }
    ~ThreadedWebSocketServer() override {
        QMetaObject::invokeMethod(
            this,
            [this] {
                qDeleteAll(m_clients);
                m_server.reset();
            },
            Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    ThreadedWebSocketServer(const ThreadedWebSocketServer&) = delete;
    ThreadedWebSocketServer& operator=(const ThreadedWebSocketServer&) = delete;

    QUrl url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(m_port)); }
    // The binary frames received so far, in order.
    std::vector<Frame> binaryFrames() const {
        std::lock_guard lock(m_mutex);
        return m_frames;
    }
    void clear() {
        std::lock_guard lock(m_mutex);
        m_frames.clear();
    }
    // Blocks the calling thread (no event loop runs) until `count` binary frames have
    // arrived; false after `timeoutMs`.
    bool waitForBinaryFrames(std::size_t count, int timeoutMs) {
        std::unique_lock lock(m_mutex);
        return m_arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_frames.size() >= count; });
    }

private:
    void listen() {
        m_server = std::make_unique<QWebSocketServer>(QStringLiteral("test"), QWebSocketServer::NonSecureMode);
        m_server->listen(QHostAddress::LocalHost, 0);
        m_port = m_server->serverPort();
        QObject::connect(m_server.get(), &QWebSocketServer::newConnection, this, [this] {
            while (QWebSocket* client = m_server->nextPendingConnection()) {
                m_clients.append(client);
                QObject::connect(client, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray& data) {
                    const auto at = std::chrono::steady_clock::now();
                    {
                        std::lock_guard lock(m_mutex);
                        m_frames.push_back({at, data});
                    }
                    m_arrived.notify_all();
                });
                QObject::connect(client, &QWebSocket::textMessageReceived, client, [client](const QString& text) {
                    if (text.contains(QLatin1String("Finalize")))
                        client->sendTextMessage(
                            QStringLiteral(R"({"type":"Results","is_final":true,"from_finalize":true,)"
                                           R"("channel":{"alternatives":[{"transcript":"done"}]}})"));
                });
            }
        });
    }

    QThread m_thread;
    std::unique_ptr<QWebSocketServer> m_server;
    QList<QWebSocket*> m_clients;
    std::atomic<quint16> m_port{0};
    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<Frame> m_frames;
};

}  // namespace quillsong::test
