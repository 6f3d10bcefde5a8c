#pragma once
// A real WebSocket server on 127.0.0.1 (random free port) for tests of streaming
// clients. It lives on the main thread's event loop: the waitFor* helpers spin that
// loop until something arrives. Every frame and every opening handshake is recorded.
//
//   LoopbackWebSocketServer server;
//   ... client connects to server.url("/v1/listen") ...
//   ASSERT_TRUE(server.waitForTextMessages(1));
//   server.sendText(R"({"type":"Results"})");
//   server.closeClient(QWebSocketProtocol::CloseCodeNormal, "done");
#include <QList>
#include "support/waits.h"
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>

#include <functional>

namespace quillsong::test {

struct WebSocketFrame {
    bool binary = false;
    QByteArray data;  // UTF-8 for text frames
};

class LoopbackWebSocketServer : public QObject {
    Q_OBJECT
public:
    explicit LoopbackWebSocketServer(QObject* parent = nullptr);
    ~LoopbackWebSocketServer() override;

    quint16 port() const;
    QUrl url(const QString& path = QStringLiteral("/")) const;  // ws://127.0.0.1:<port><path>

    // Everything received from all clients, in order.
    QList<WebSocketFrame> frames() const { return frames_; }
    QStringList textMessages() const;
    QList<QByteArray> binaryMessages() const;
    // The opening handshakes of all clients (URL with query and headers).
    QList<QNetworkRequest> handshakes() const { return handshakes_; }
    int connectionCount() const { return handshakes_.size(); }

    // The client that connected last (null before any, or once it is gone).
    QWebSocket* client() const { return current_; }

    // Called for every frame as it arrives, e.g. to answer at once.
    std::function<void(const WebSocketFrame&)> onFrame;

    // Spin the event loop until the condition holds; false on timeout.
    bool waitForConnection(int timeoutMs = kEventWaitMs);
    bool waitForTextMessages(int count, int timeoutMs = kEventWaitMs);
    bool waitForBinaryMessages(int count, int timeoutMs = kEventWaitMs);
    bool waitForClientGone(int timeoutMs = kEventWaitMs);

    // To the current client; false when there is none.
    bool sendText(const QString& message);
    bool sendBinary(const QByteArray& data);
    bool closeClient(QWebSocketProtocol::CloseCode code, const QString& reason = {});
    // Drops the TCP connection without a close frame.
    bool abortClient();

    // The close code and reason the client sent (valid once it is gone).
    QWebSocketProtocol::CloseCode clientCloseCode() const { return lastCloseCode_; }
    QString clientCloseReason() const { return lastCloseReason_; }

Q_SIGNALS:
    void frameReceived(const quillsong::test::WebSocketFrame& frame);

private:
    void accept();
    void record(bool binary, const QByteArray& data);

    QWebSocketServer server_;
    QPointer<QWebSocket> current_;
    QList<QWebSocket*> sockets_;
    QList<WebSocketFrame> frames_;
    QList<QNetworkRequest> handshakes_;
    QWebSocketProtocol::CloseCode lastCloseCode_ = QWebSocketProtocol::CloseCodeNormal;
    QString lastCloseReason_;
};

}  // namespace quillsong::test
