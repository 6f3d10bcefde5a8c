#include "streaming/websocket_streaming_provider.h"

#include "cloud/cloud_http.h"
#include "model/credentials/api_key_manager.h"
#include "platform/log/loggable_url.h"

#include <QAbstractSocket>
#include <QTimer>

namespace quillsong {

WebSocketStreamingProvider::WebSocketStreamingProvider(const char* logCategory,
                                                       const StreamingProviderServices& services)
    : m_defaults(services.defaults),
      m_keys(services.keys),
      m_log(logCategory),
      m_events(AsyncStream<StreamingTranscriptionEvent>::create()) {}

WebSocketStreamingProvider::~WebSocketStreamingProvider() { close(); }

QString WebSocketStreamingProvider::requireKey(const QString& provider) {
    const QString key = m_keys.getAPIKey(provider).value_or(QString());
    if (key.isEmpty()) throw StreamingTranscriptionError::missingAPIKey();
    m_key = key;
    return key;
}

QString WebSocketStreamingProvider::masked(const QString& text) const { return cloud::redacted(text, m_key); }

std::shared_ptr<StreamingWebSocket> WebSocketStreamingProvider::openSocket(const QNetworkRequest& request) {
    if (m_socket) m_socket->close();
    m_socket = StreamingWebSocket::create();
    m_socket->setSecret(m_key);
    m_socket->open(request);
    m_log.notice(QStringLiteral("WebSocket connecting to %1").arg(loggableURL(request.url())));
    return m_socket;
}

QCoro::Task<void> WebSocketStreamingProvider::openAndReadOpening(
    QNetworkRequest request, wire::Opening (*read)(const StreamingWebSocket::Message&), QString startedLog) {
    const std::shared_ptr<StreamingWebSocket> socket = openSocket(request);
    auto handshake = socket->waitUntilOpen();
    co_await std::move(handshake);
    // A server that accepts the connection and then says nothing must not hold the
    // session in "connecting" for the rest of the recording.
    CancellationToken timeUp;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [timeUp] { timeUp.cancel(); });
    timer.start(m_firstMessageTimeoutMs);
    auto receiving = socket->receive(timeUp);
    const std::optional<StreamingWebSocket::Message> first = co_await std::move(receiving);
    if (timeUp.isCancelled())
        throw WebSocketTransportError(QAbstractSocket::SocketTimeoutError,
                                      QStringLiteral("The server sent no answer within %1 s of opening the connection")
                                          .arg(m_firstMessageTimeoutMs / 1000.0));
    if (!first) co_return;
    StreamingWebSocket::Message greeting = *first;
    greeting.text = masked(greeting.text);
    const wire::Opening opening = read(greeting);
    if (opening.error) throw StreamingTranscriptionError::serverError(*opening.error);
    if (opening.sessionStarted) {
        m_log.notice(startedLog);
        yield(StreamingTranscriptionEvent::sessionStarted());
    }
}

// The socket keeps itself alive for a send even when disconnect() lets go of it.
QCoro::Task<void> WebSocketStreamingProvider::sendText(QByteArray utf8) {
    if (!m_socket) throw StreamingTranscriptionError::notConnected();
    auto sending = m_socket->sendText(QString::fromUtf8(utf8));
    co_await std::move(sending);
}

QCoro::Task<void> WebSocketStreamingProvider::sendBinary(QByteArray data) {
    if (!m_socket) throw StreamingTranscriptionError::notConnected();
    auto sending = m_socket->sendBinary(std::move(data));
    co_await std::move(sending);
}

AudioSink WebSocketStreamingProvider::binaryAudio() const {
    if (!m_socket) return {};
    return [sender = m_socket->sender()](const AudioChunk& chunk) { sender.binary(chunk); };
}

AudioSink WebSocketStreamingProvider::textAudio(QByteArray (*encode)(const QByteArray& chunk)) const {
    if (!m_socket) return {};
    return [sender = m_socket->sender(), encode](const AudioChunk& chunk) { sender.text(encode(chunk)); };
}

void WebSocketStreamingProvider::startReceiving() {
    if (m_receiveTask) m_receiveTask->cancel();
    m_receiveTask = CancellationToken();
    auto loop = receiveMessages(weak_from_this(), m_socket, *m_receiveTask);
    Q_UNUSED(loop);  // runs on by itself
}

QCoro::Task<void> WebSocketStreamingProvider::receiveMessages(std::weak_ptr<WebSocketStreamingProvider> provider,
                                                              std::shared_ptr<StreamingWebSocket> socket,
                                                              CancellationToken token) {
    if (provider.expired() || !socket) co_return;
    while (!token.isCancelled()) {
        std::optional<StreamingWebSocket::Message> message;
        std::optional<WebSocketTransportError> failure;
        try {
            auto receiving = socket->receive(token);
            message = co_await std::move(receiving);
        } catch (const WebSocketTransportError& error) {
            failure = error;
        }
        // The provider is held only while one message is handled, so releasing it
        // ends the loop.
        const std::shared_ptr<WebSocketStreamingProvider> self = provider.lock();
        if (token.isCancelled() || !self) co_return;
        if (failure) {
            self->m_log.error(QStringLiteral("WebSocket receive error: %1").arg(failure->localizedDescription()));
            self->yield(StreamingTranscriptionEvent::failure(*failure));
            co_return;
        }
        if (!message) co_return;
        if (!message->binary) {
            self->handleMessage(self->masked(message->text));
        } else if (const auto text = wire::utf8Text(message->data)) {
            self->handleMessage(self->masked(*text));
        }
    }
}

void WebSocketStreamingProvider::report(const std::optional<wire::Decoded>& decoded) {
    if (!decoded) return;
    switch (decoded->kind) {
    case wire::Decoded::Kind::partial: yield(StreamingTranscriptionEvent::partial(decoded->text)); break;
    case wire::Decoded::Kind::committed: yield(StreamingTranscriptionEvent::committed(decoded->text)); break;
    case wire::Decoded::Kind::serverError:
        yield(StreamingTranscriptionEvent::failure(StreamingTranscriptionError::serverError(decoded->text)));
        break;
    }
}

void WebSocketStreamingProvider::close() {
    if (m_receiveTask) m_receiveTask->cancel();
    m_receiveTask.reset();
    if (m_socket) m_socket->close();
    m_socket.reset();
    m_events->finish();
}

QCoro::Task<void> WebSocketStreamingProvider::disconnect() {
    close();
    resetText();
    m_log.notice(QStringLiteral("WebSocket disconnected"));
    co_return;
}

}  // namespace quillsong
