#include "streaming/streaming_web_socket.h"

#include "cloud/cloud_http.h"
#include "streaming/streaming_transcription_error.h"

#include <QAbstractSocket>
#include <QCoroSignal>
#include <QRegularExpression>
#include <QWebSocket>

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
}  // namespace

StreamingWebSocket::StreamingWebSocket(Private) : m_incoming(AsyncStream<Incoming>::create()) {
    m_handshakeTimer.setSingleShot(true);
    QObject::connect(&m_handshakeTimer, &QTimer::timeout, this, [this] {
        if (m_state != State::connecting) return;
        // Failed first: the abort's own disconnect would otherwise tell of a close by the server.
        fail(QAbstractSocket::SocketTimeoutError, QStringLiteral("The request timed out."));
        m_socket->abort();
    });
}

StreamingWebSocket::~StreamingWebSocket() {
    close();
    m_incoming->finish();
}

void StreamingWebSocket::open(const QNetworkRequest& request, int timeoutMs) {
    if (m_state != State::idle) return;
    m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    m_socket->setMaxAllowedIncomingFrameSize(quint64(kMaxIncomingBytes));
    m_socket->setMaxAllowedIncomingMessageSize(quint64(kMaxIncomingBytes));
    QObject::connect(m_socket, &QWebSocket::connected, this, [this] {
        m_handshakeTimer.stop();
        if (m_state == State::connecting) setState(State::open);
    });
    QObject::connect(m_socket, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
        m_incoming->yield(Incoming{Message{false, masked(text), {}}, {}});
    });
    QObject::connect(m_socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray& data) {
        // Binary frames may carry text too: a frame that holds the key is masked as text.
        const QString asText = QString::fromUtf8(data);
        const QString maskedText = masked(asText);
        m_incoming->yield(Incoming{Message{true, {}, maskedText == asText ? data : maskedText.toUtf8()}, {}});
    });
    QObject::connect(m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                     [this](QAbstractSocket::SocketError error) {
                         fail(error,
                              handshakeRefusal(m_socket->errorString()).value_or(masked(m_socket->errorString())));
                     });
    QObject::connect(m_socket, &QWebSocket::disconnected, this, [this] {
        if (m_state == State::closed || m_state == State::failed) return;
        const int code = m_socket->closeCode();
        if (code == QWebSocketProtocol::CloseCodeTooMuchData)
            return fail(
                QAbstractSocket::DatagramTooLargeError,
                QStringLiteral("The server sent a message larger than %1 MiB.").arg(kMaxIncomingBytes / (1024 * 1024)));
        const QString reason = masked(m_socket->closeReason());
        QString description = QStringLiteral("The connection was closed by the server (code %1)").arg(code);
        if (!reason.isEmpty()) description += QStringLiteral(": ") + reason;
        fail(QAbstractSocket::RemoteHostClosedError, description);
    });
    setState(State::connecting);
    m_handshakeTimer.start(timeoutMs);
    m_socket->open(request);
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
    const QByteArray utf8 = text.toUtf8();
    if (m_socket->sendTextMessage(text) < utf8.size()) throw currentFailure();
}

QCoro::Task<void> StreamingWebSocket::sendBinary(QByteArray data) {
    auto self = shared_from_this();
    auto opening = waitUntilOpen();
    co_await std::move(opening);
    if (m_socket->sendBinaryMessage(data) < data.size()) throw currentFailure();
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
    m_handshakeTimer.stop();
    setState(State::closed);
    m_incoming->finish();
    if (!m_socket) return;
    QWebSocket* socket = m_socket;
    m_socket = nullptr;
    socket->disconnect(this);
    if (wasConnecting || socket->state() != QAbstractSocket::ConnectedState) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    // The socket finishes its closing handshake on its own and then goes away.
    socket->setParent(nullptr);
    QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(kCloseGraceMs, socket, &QObject::deleteLater);
    socket->close(code, QString());
}

}  // namespace quillsong
