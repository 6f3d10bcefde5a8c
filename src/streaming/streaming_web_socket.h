#pragma once
// The WebSocket connection of one streaming provider, awaited with QCoro on the thread
// that made it (the main thread). The QWebSocket itself lives on the streaming socket
// thread, so that frames leave while the main thread is busy: the audio goes from the
// capture thread straight to it (sender()). Shared by pointer: every wait holds the
// connection, so a provider may drop it at any time.
//
//   auto socket = StreamingWebSocket::create();
//   socket->open(request);                       // returns at once
//   co_await socket->sendBinary(pcm);            // waits for the handshake first
//   socket->sender().binary(pcm);                // any thread, once open
//   while (auto m = co_await socket->receive(token)) handle(*m);  // throws on failure
//   socket->close();                             // code 1000, no reason
#include "platform/async/cancellation.h"
#include "streaming/async_stream.h"

#include <QByteArray>
#include <QCoroTask>
#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QWebSocketProtocol>

#include <memory>
#include <optional>

namespace quillsong {

class WebSocketTransportError;

class StreamingWebSocket : public QObject, public std::enable_shared_from_this<StreamingWebSocket> {
    Q_OBJECT
    struct Private {};

public:
    // One message from the server.
    struct Message {
        bool binary = false;
        QString text;     // text frames
        QByteArray data;  // binary frames
    };

    explicit StreamingWebSocket(Private);
    static std::shared_ptr<StreamingWebSocket> create() { return std::make_shared<StreamingWebSocket>(Private{}); }
    ~StreamingWebSocket() override;

    // The key the request carries: masked in everything the peer sends (messages,
    // close reasons) and in the errors, so an echo never reaches a log or a view.
    void setSecret(const QString& secret) { m_secret = secret; }

    // Starts the opening handshake and returns at once; a handshake that has not
    // finished after `timeoutMs` fails (then the caller falls back to a batch
    // transcription, so the bound is short). Call once.
    void open(const QNetworkRequest& request, int timeoutMs = kHandshakeTimeoutMs);
    static constexpr int kHandshakeTimeoutMs = 10000;
    // The largest frame and message taken from the server: far above any provider's
    // message. A larger one fails the connection before it is read into memory.
    static constexpr qint64 kMaxIncomingBytes = 4 * 1024 * 1024;
    // Waits for the handshake; throws WebSocketTransportError when it failed, or when
    // the socket was closed or never opened.
    QCoro::Task<void> waitUntilOpen();
    bool isOpen() const;

    // Wait for the handshake, then send one frame. Throw WebSocketTransportError when
    // the connection failed or is closed. Frames go out in call order, behind the ones
    // a sender() queued before; a frame the socket cannot take fails the connection.
    QCoro::Task<void> sendText(QString text);
    QCoro::Task<void> sendBinary(QByteArray data);

    struct Wire;
    // Queues frames from any thread, never waiting for the thread of the connection.
    // For an open connection: frames queued after close() or a failure are dropped, and
    // a frame the socket cannot take fails the connection.
    class Sender {
    public:
        void binary(QByteArray data) const;
        void text(QByteArray utf8) const;

    private:
        friend class StreamingWebSocket;
        explicit Sender(std::shared_ptr<Wire> wire) : m_wire(std::move(wire)) {}
        std::shared_ptr<Wire> m_wire;
    };
    Sender sender() const { return Sender(m_wire); }

    // The next server message, in arrival order. Throws WebSocketTransportError once
    // the connection failed or ended (a refused handshake, a lost connection, a close
    // by the server); nullopt when `token` is cancelled.
    QCoro::Task<std::optional<Message>> receive(CancellationToken token = {});

    // Closes with `code` and no reason (a connection still opening is dropped);
    // afterwards sends fail. Idempotent.
    void close(QWebSocketProtocol::CloseCode code = QWebSocketProtocol::CloseCodeNormal);

Q_SIGNALS:
    void settled();  // the handshake finished or failed

private:
    enum class State { idle, connecting, open, failed, closed };
    // The socket's events, on this object's thread.
    void onConnected();
    void onDisconnected(int closeCode, const QString& closeReason, const QString& qtDescription);
    void onError(int socketError, const QString& qtDescription);
    struct Incoming {
        std::optional<Message> message;
        std::shared_ptr<const WebSocketTransportError> failure;
    };
    void fail(int socketError, const QString& description);
    QString masked(const QString& text) const;
    void setState(State state);
    WebSocketTransportError currentFailure() const;

    const std::shared_ptr<Wire> m_wire;
    State m_state = State::idle;
    std::shared_ptr<const WebSocketTransportError> m_failure;
    std::shared_ptr<AsyncStream<Incoming>> m_incoming;
    QTimer m_handshakeTimer;
    QString m_secret;
};

}  // namespace quillsong
