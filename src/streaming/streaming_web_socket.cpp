#include "streaming/streaming_web_socket.h"

#include "cloud/cloud_http.h"
#include "streaming/streaming_transcription_error.h"

#include <QAbstractSocket>
#include <QCoreApplication>
#include <QCoroSignal>
#include <QRegularExpression>
#include <QThread>
#include <QWebSocket>

#include <mutex>

namespace quillsong {

namespace {
// How long a closed socket may take to finish its closing handshake.
constexpr int kCloseGraceMs = 2000;
}  // namespace

namespace {
// Qt reports a handshake the server answered with another status than 101 only in
// its own words ("... Unhandled http status code: 401 (Unauthorized)."); a refused key
// is said plainly. (This Qt version keeps the answer's body to itself.)
std::optional<QString> handshakeRefusal(const QString& qtDescription) {
    static const QRegularExpression status(QStringLiteral("status code: (\\d{3})"));
    const QRegularExpressionMatch match = status.match(qtDescription);
    if (!match.hasMatch()) return std::nullopt;
    const int code = match.captured(1).toInt();
    if (code == 401 || code == 403) return QStringLiteral("The provider refused the key (HTTP %1).").arg(code);
    return QStringLiteral("The provider refused the connection (HTTP %1).").arg(code);
}

// The thread every streaming QWebSocket lives on, with a context object there that
// owns the sockets. Started on first use; stopped, with what is left of its sockets,
// when the application object goes.
class SocketThread {
public:
    // Runs `work(context)` on the socket thread, after everything posted before; not at
    // all without an application object or once it has gone.
    template <typename Work>
    static void post(Work work) {
        std::lock_guard lock(s_mutex);
        if (!s_instance) {
            if (s_stopped || !QCoreApplication::instance()) return;
            s_instance = new SocketThread;
            qAddPostRoutine(&SocketThread::stop);
        }
        QObject* context = s_instance->m_context;
        QMetaObject::invokeMethod(
            context, [context, work = std::move(work)]() mutable { work(context); }, Qt::QueuedConnection);
    }

private:
    SocketThread() : m_context(new QObject) {
        m_thread.setObjectName(QStringLiteral("StreamingSocket"));
        m_context->moveToThread(&m_thread);
        m_thread.start();
    }
    static void stop() {
        SocketThread* instance = nullptr;
        {
            std::lock_guard lock(s_mutex);
            instance = std::exchange(s_instance, nullptr);
            s_stopped = true;
        }
        if (!instance) return;
        QObject* context = instance->m_context;
        QMetaObject::invokeMethod(
            context, [context] { delete context; }, Qt::BlockingQueuedConnection);
        instance->m_thread.quit();
        instance->m_thread.wait();
        delete instance;
    }

    QThread m_thread;
    QObject* m_context;
    static std::mutex s_mutex;
    static SocketThread* s_instance;
    static bool s_stopped;
};
std::mutex SocketThread::s_mutex;
SocketThread* SocketThread::s_instance = nullptr;
bool SocketThread::s_stopped = false;

// Runs `work` on the main thread with the connection, unless it has gone.
template <typename Work>
void onOwnerThread(const std::weak_ptr<StreamingWebSocket>& owner, Work work) {
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app,
            [owner, work = std::move(work)]() mutable {
                if (const auto socket = owner.lock()) work(*socket);
            },
            Qt::QueuedConnection);
}

}  // namespace

// The socket thread's side of one connection: the QWebSocket (touched on that thread
// only) and the way back to the connection.
struct StreamingWebSocket::Wire {
    QWebSocket* socket = nullptr;
    QList<QMetaObject::Connection> connections;
    std::weak_ptr<StreamingWebSocket> owner;

    // Socket thread: one frame; one the socket cannot take fails the connection.
    void write(bool binary, const QByteArray& data) {
        if (!socket) return;  // closed: dropped
        const qint64 sent = binary ? socket->sendBinaryMessage(data) : socket->sendTextMessage(QString::fromUtf8(data));
        if (sent >= data.size()) return;
        onOwnerThread(owner, [](StreamingWebSocket& connection) {
            connection.onError(QAbstractSocket::UnknownSocketError, QStringLiteral("Socket is not connected"));
        });
    }
};

void StreamingWebSocket::Sender::binary(QByteArray data) const {
    SocketThread::post([wire = m_wire, data = std::move(data)](QObject*) { wire->write(true, data); });
}

void StreamingWebSocket::Sender::text(QByteArray utf8) const {
    SocketThread::post([wire = m_wire, utf8 = std::move(utf8)](QObject*) { wire->write(false, utf8); });
}

StreamingWebSocket::StreamingWebSocket(Private)
    : m_wire(std::make_shared<Wire>()), m_incoming(AsyncStream<Incoming>::create()) {
    m_handshakeTimer.setSingleShot(true);
    QObject::connect(&m_handshakeTimer, &QTimer::timeout, this, [this] {
        if (m_state != State::connecting) return;
        // Failed first: the abort's own disconnect would otherwise tell of a close by the server.
        fail(QAbstractSocket::SocketTimeoutError, QStringLiteral("The request timed out."));
        SocketThread::post([wire = m_wire](QObject*) {
            if (wire->socket) wire->socket->abort();
        });
    });
}

StreamingWebSocket::~StreamingWebSocket() {
    close();
    m_incoming->finish();
}

void StreamingWebSocket::open(const QNetworkRequest& request, int timeoutMs) {
    if (m_state != State::idle) return;
    m_wire->owner = weak_from_this();
    setState(State::connecting);
    m_handshakeTimer.start(timeoutMs);
    SocketThread::post([wire = m_wire, request](QObject* context) {
        auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, context);
        wire->socket = socket;
        socket->setMaxAllowedIncomingFrameSize(quint64(kMaxIncomingBytes));
        socket->setMaxAllowedIncomingMessageSize(quint64(kMaxIncomingBytes));
        const std::weak_ptr<StreamingWebSocket> owner = wire->owner;
        wire->connections = {
            QObject::connect(socket, &QWebSocket::connected, socket,
                             [owner] { onOwnerThread(owner, [](StreamingWebSocket& c) { c.onConnected(); }); }),
            QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                             [owner](const QString& text) {
                                 onOwnerThread(owner, [text](StreamingWebSocket& c) {
                                     c.m_incoming->yield(Incoming{Message{false, c.masked(text), {}}, {}});
                                 });
                             }),
            QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket,
                             [owner](const QByteArray& data) {
                                 onOwnerThread(owner, [data](StreamingWebSocket& c) {
                                     // Binary frames may carry text too: a frame that holds
                                     // the key is masked as text.
                                     const QString asText = QString::fromUtf8(data);
                                     const QString maskedText = c.masked(asText);
                                     c.m_incoming->yield(Incoming{
                                         Message{true, {}, maskedText == asText ? data : maskedText.toUtf8()}, {}});
                                 });
                             }),
            QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket,
                             [owner, socket](QAbstractSocket::SocketError error) {
                                 onOwnerThread(owner, [error, description = socket->errorString()](
                                                          StreamingWebSocket& c) { c.onError(error, description); });
                             }),
            QObject::connect(socket, &QWebSocket::disconnected, socket,
                             [owner, socket] {
                                 onOwnerThread(owner, [code = int(socket->closeCode()), reason = socket->closeReason(),
                                                       description = socket->errorString()](StreamingWebSocket& c) {
                                     c.onDisconnected(code, reason, description);
                                 });
                             }),
        };
        socket->open(request);
    });
}

void StreamingWebSocket::onConnected() {
    m_handshakeTimer.stop();
    if (m_state == State::connecting) setState(State::open);
}

void StreamingWebSocket::onError(int socketError, const QString& qtDescription) {
    fail(socketError, handshakeRefusal(qtDescription).value_or(masked(qtDescription)));
}

void StreamingWebSocket::onDisconnected(int closeCode, const QString& closeReason, const QString& qtDescription) {
    if (m_state == State::closed || m_state == State::failed) return;
    // Gone before the upgrade: the server refused the WebSocket, it closed nothing that
    // was open (no close code came).
    if (m_state == State::connecting) {
        const QString why = handshakeRefusal(qtDescription).value_or(masked(qtDescription));
        QString description = QStringLiteral("The server ended the connection before the WebSocket was open");
        if (!why.isEmpty() && why != QLatin1String("Unknown error")) description += QStringLiteral(": ") + why;
        return fail(QAbstractSocket::ConnectionRefusedError, description);
    }
    if (closeCode == QWebSocketProtocol::CloseCodeTooMuchData)
        return fail(
            QAbstractSocket::DatagramTooLargeError,
            QStringLiteral("The server sent a message larger than %1 MiB.").arg(kMaxIncomingBytes / (1024 * 1024)));
    const QString reason = masked(closeReason);
    QString description = QStringLiteral("The connection was closed by the server (code %1)").arg(closeCode);
    if (!reason.isEmpty()) description += QStringLiteral(": ") + reason;
    fail(QAbstractSocket::RemoteHostClosedError, description);
}

QString StreamingWebSocket::masked(const QString& text) const { return cloud::redacted(text, m_secret); }

void StreamingWebSocket::setState(State state) {
    const bool wasConnecting = m_state == State::connecting;
    m_state = state;
    if (wasConnecting && state != State::connecting) Q_EMIT settled();
}

void StreamingWebSocket::fail(int socketError, const QString& description) {
    if (m_state == State::failed || m_state == State::closed) return;
    m_handshakeTimer.stop();
    m_failure = std::make_shared<const WebSocketTransportError>(socketError, description);
    m_incoming->yield(Incoming{std::nullopt, m_failure});
    m_incoming->finish();
    setState(State::failed);
}

WebSocketTransportError StreamingWebSocket::currentFailure() const {
    if (m_failure) return *m_failure;
    if (m_state == State::closed)
        return WebSocketTransportError(QAbstractSocket::SocketAccessError, QStringLiteral("Socket is not connected"));
    return WebSocketTransportError(QAbstractSocket::UnknownSocketError, QStringLiteral("Socket is not connected"));
}

bool StreamingWebSocket::isOpen() const { return m_state == State::open; }

QCoro::Task<void> StreamingWebSocket::waitUntilOpen() {
    auto self = shared_from_this();
    while (m_state == State::connecting) {
        auto settling = qCoro(this, &StreamingWebSocket::settled);
        co_await std::move(settling);
    }
    if (m_state != State::open) throw currentFailure();
}

QCoro::Task<void> StreamingWebSocket::sendText(QString text) {
    auto self = shared_from_this();
    auto opening = waitUntilOpen();
    co_await std::move(opening);
    sender().text(text.toUtf8());
}

QCoro::Task<void> StreamingWebSocket::sendBinary(QByteArray data) {
    auto self = shared_from_this();
    auto opening = waitUntilOpen();
    co_await std::move(opening);
    sender().binary(std::move(data));
}

QCoro::Task<std::optional<StreamingWebSocket::Message>> StreamingWebSocket::receive(CancellationToken token) {
    auto self = shared_from_this();
    auto waiting = m_incoming->next(token);
    std::optional<Incoming> incoming = co_await std::move(waiting);
    if (token.isCancelled()) co_return std::nullopt;
    if (!incoming) throw currentFailure();
    if (incoming->failure) throw *incoming->failure;
    co_return incoming->message;
}

void StreamingWebSocket::close(QWebSocketProtocol::CloseCode code) {
    if (m_state == State::closed) return;
    const bool wasConnecting = m_state == State::connecting;
    if (m_state == State::idle) {  // never opened
        setState(State::closed);
        m_incoming->finish();
        return;
    }
    m_handshakeTimer.stop();
    setState(State::closed);
    m_incoming->finish();
    // Behind every frame queued before.
    SocketThread::post([wire = m_wire, wasConnecting, code](QObject*) {
        QWebSocket* socket = std::exchange(wire->socket, nullptr);
        if (!socket) return;
        for (const QMetaObject::Connection& connection : std::as_const(wire->connections))
            QObject::disconnect(connection);
        wire->connections.clear();
        if (wasConnecting || socket->state() != QAbstractSocket::ConnectedState) {
            socket->abort();
            socket->deleteLater();
            return;
        }
        // The socket finishes its closing handshake on its own and then goes away.
        QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(kCloseGraceMs, socket, &QObject::deleteLater);
        socket->close(code, QString());
    });
}

}  // namespace quillsong
