#include "support/loopback_ws.h"

#include <QTest>

#include <stdexcept>

namespace quillsong::test {

LoopbackWebSocketServer::LoopbackWebSocketServer(QObject* parent)
    : QObject(parent), server_(QStringLiteral("quillsong-tests"), QWebSocketServer::NonSecureMode) {
    if (!server_.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("LoopbackWebSocketServer: cannot listen on 127.0.0.1: " +
                                 server_.errorString().toStdString());
    connect(&server_, &QWebSocketServer::newConnection, this, &LoopbackWebSocketServer::accept);
}

LoopbackWebSocketServer::~LoopbackWebSocketServer() {
    for (QWebSocket* s : std::as_const(sockets_)) {
        s->disconnect(this);
        s->abort();
        delete s;
    }
    server_.close();
}

quint16 LoopbackWebSocketServer::port() const { return server_.serverPort(); }

QUrl LoopbackWebSocketServer::url(const QString& path) const {
    return QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(port()).arg(path));
}

void LoopbackWebSocketServer::accept() {
    while (QWebSocket* socket = server_.nextPendingConnection()) {
        sockets_.append(socket);
        handshakes_.append(socket->request());
        current_ = socket;
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this](const QString& message) { record(false, message.toUtf8()); });
        connect(socket, &QWebSocket::binaryMessageReceived, this,
                [this](const QByteArray& data) { record(true, data); });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            lastCloseCode_ = socket->closeCode();
            lastCloseReason_ = socket->closeReason();
            sockets_.removeOne(socket);
            socket->deleteLater();
        });
    }
}

void LoopbackWebSocketServer::record(bool binary, const QByteArray& data) {
    const WebSocketFrame frame{binary, data};
    frames_.append(frame);
    if (onFrame) onFrame(frame);
    Q_EMIT frameReceived(frame);
}

QStringList LoopbackWebSocketServer::textMessages() const {
    QStringList out;
    for (const WebSocketFrame& f : frames_)
        if (!f.binary) out << QString::fromUtf8(f.data);
    return out;
}

QList<QByteArray> LoopbackWebSocketServer::binaryMessages() const {
    QList<QByteArray> out;
    for (const WebSocketFrame& f : frames_)
        if (f.binary) out << f.data;
    return out;
}

bool LoopbackWebSocketServer::waitForConnection(int timeoutMs) {
    return QTest::qWaitFor([this] { return !handshakes_.isEmpty(); }, timeoutMs);
}

bool LoopbackWebSocketServer::waitForTextMessages(int count, int timeoutMs) {
    return QTest::qWaitFor([&] { return textMessages().size() >= count; }, timeoutMs);
}

bool LoopbackWebSocketServer::waitForBinaryMessages(int count, int timeoutMs) {
    return QTest::qWaitFor([&] { return binaryMessages().size() >= count; }, timeoutMs);
}

bool LoopbackWebSocketServer::waitForClientGone(int timeoutMs) {
    return QTest::qWaitFor([this] { return !handshakes_.isEmpty() && sockets_.isEmpty(); }, timeoutMs);
}

bool LoopbackWebSocketServer::sendText(const QString& message) {
    if (!current_) return false;
    current_->sendTextMessage(message);
    return true;
}

bool LoopbackWebSocketServer::sendBinary(const QByteArray& data) {
    if (!current_) return false;
    current_->sendBinaryMessage(data);
    return true;
}

bool LoopbackWebSocketServer::closeClient(QWebSocketProtocol::CloseCode code, const QString& reason) {
    if (!current_) return false;
    current_->close(code, reason);
    return true;
}

bool LoopbackWebSocketServer::abortClient() {
    if (!current_) return false;
    current_->abort();
    return true;
}

}  // namespace quillsong::test
