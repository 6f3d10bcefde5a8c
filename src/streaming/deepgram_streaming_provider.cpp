#include "streaming/deepgram_streaming_provider.h"

#include "cloud/provider_clients.h"
#include "model/credentials/api_key_manager.h"
#include "model/store/data_store.h"
#include "platform/log/log.h"
#include "streaming/streaming_endpoints.h"
#include "streaming/streaming_vocabulary.h"
#include "streaming/streaming_web_socket.h"
#include "platform/log/loggable_url.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

namespace quillsong {

namespace {

const Log& deepgramStreamingProviderLog() {
    static const Log log("DeepgramStreaming");
    return log;
}

const QString kKeepAlive = QStringLiteral(R"({"type":"KeepAlive"})");
const QString kFinalize = QStringLiteral(R"({"type":"Finalize"})");
const QString kCloseStream = QStringLiteral(R"({"type":"CloseStream"})");

QByteArray queryItem(const QString& name, const QString& value) {
    return QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
}

// Strict UTF-8; nullopt for bytes that are not.
std::optional<QString> decodeUtf8(const QByteArray& data) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(data);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

// channel.alternatives[0].transcript; none when any step is missing or of another type.
std::optional<QString> firstTranscript(const QJsonObject& message) {
    const QJsonValue channel = message.value(QLatin1String("channel"));
    if (!channel.isObject()) return std::nullopt;
    const QJsonValue alternatives = channel.toObject().value(QLatin1String("alternatives"));
    if (!alternatives.isArray() || alternatives.toArray().isEmpty()) return std::nullopt;
    const QJsonValue first = alternatives.toArray().first();
    if (!first.isObject()) return std::nullopt;
    const QJsonValue transcript = first.toObject().value(QLatin1String("transcript"));
    if (!transcript.isString()) return std::nullopt;
    return transcript.toString();
}

}  // namespace

DeepgramStreamingProvider::DeepgramStreamingProvider(const StreamingProviderServices& services)
    : m_defaults(services.defaults),
      m_keys(services.keys),
      m_modelContext(services.modelContext),
      m_events(AsyncStream<StreamingTranscriptionEvent>::create()) {}

DeepgramStreamingProvider::~DeepgramStreamingProvider() { tearDown(); }

void DeepgramStreamingProvider::tearDown() {
    if (m_keepaliveToken) m_keepaliveToken->cancel();
    m_keepaliveToken.reset();
    if (m_receiveToken) m_receiveToken->cancel();
    m_receiveToken.reset();
    if (m_socket) m_socket->close(QWebSocketProtocol::CloseCodeNormal);
    m_socket.reset();
    m_events->finish();
}

QUrl DeepgramStreamingProvider::listenURL(const QString& base, const QString& modelName,
                                          const std::optional<QString>& chosenLanguage, const QStringList& keyterms) {
    const DeepgramModelChoice choice = deepgramModelChoice(modelName, chosenLanguage);
    const std::optional<QString>& language = choice.language;
    QList<QByteArray> items{
        queryItem(QStringLiteral("model"), choice.model),
        queryItem(QStringLiteral("encoding"), QStringLiteral("linear16")),
        queryItem(QStringLiteral("sample_rate"), QStringLiteral("16000")),
        queryItem(QStringLiteral("channels"), QStringLiteral("1")),
        queryItem(QStringLiteral("smart_format"), QStringLiteral("true")),
        queryItem(QStringLiteral("numerals"), QStringLiteral("true")),
        queryItem(QStringLiteral("interim_results"), QStringLiteral("true")),
    };
    if (language && !language->isEmpty() && *language != QStringLiteral("auto"))
        items.append(queryItem(QStringLiteral("language"), *language));
    for (const QString& term : keyterms) items.append(queryItem(QStringLiteral("keyterm"), term));
    const QUrl url = QUrl::fromEncoded(base.toUtf8() + "/v1/listen?" + items.join('&'), QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QStringLiteral("wss") && scheme != QStringLiteral("ws")))
        return {};
    return url;
}

QStringList DeepgramStreamingProvider::fetchKeyterms() const {
    return streamingVocabularyTerms(m_modelContext.data(), kMaxKeyterms);
}

QCoro::Task<void> DeepgramStreamingProvider::connect(TranscriptionModel model, std::optional<QString> language) {
    const QString key = m_keys.getAPIKey(QStringLiteral("Deepgram")).value_or(QString());
    if (key.isEmpty()) throw StreamingTranscriptionError::missingAPIKey();

    const QUrl url = listenURL(streaming::currentBaseURL(m_defaults, ModelProvider::deepgram), model.name(), language,
                               fetchKeyterms());
    if (!url.isValid()) throw StreamingTranscriptionError::connectionFailed(QStringLiteral("Invalid WebSocket URL"));

    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Token " + key.toUtf8());
    const std::shared_ptr<StreamingWebSocket> socket = StreamingWebSocket::create();
    m_socket = socket;
    socket->setSecret(key);
    socket->open(request);
    deepgramStreamingProviderLog().notice(QStringLiteral("WebSocket connecting to %1").arg(loggableURL(url)));
    // The session is open only once the server accepted the handshake: a rejected key
    // fails here, once, and no audio is sent into a socket that never opened.
    auto opening = socket->waitUntilOpen();
    co_await std::move(opening);
    if (m_socket != socket) throw StreamingTranscriptionError::notConnected();  // disconnected meanwhile

    m_events->yield(StreamingTranscriptionEvent::sessionStarted());
    deepgramStreamingProviderLog().notice(QStringLiteral("Streaming session started"));

    m_receiveToken.emplace();
    receiveMessages(weak_from_this(), *m_receiveToken);  // runs on its own
    m_keepaliveToken.emplace();
    sendKeepalives(weak_from_this(), *m_keepaliveToken);  // runs on its own
}

QCoro::Task<void> DeepgramStreamingProvider::receiveMessages(std::weak_ptr<DeepgramStreamingProvider> weak,
                                                             CancellationToken token) {
    auto self = weak.lock();
    if (!self || !self->m_socket || token.isCancelled()) co_return;
    const std::shared_ptr<StreamingWebSocket> socket = self->m_socket;
    while (!token.isCancelled()) {
        std::optional<StreamingWebSocket::Message> message;
        try {
            auto receiving = socket->receive(token);
            message = co_await std::move(receiving);
        } catch (const WebSocketTransportError& error) {
            if (token.isCancelled()) co_return;
            deepgramStreamingProviderLog().error(
                QStringLiteral("WebSocket receive error: %1").arg(error.localizedDescription()));
            self->m_events->yield(StreamingTranscriptionEvent::failure(error));
            co_return;
        }
        if (!message) co_return;  // cancelled
        if (!message->binary) {
            self->handleMessage(message->text);
        } else if (const std::optional<QString> text = decodeUtf8(message->data)) {
            self->handleMessage(*text);
        }
    }
}

QCoro::Task<void> DeepgramStreamingProvider::sendKeepalives(std::weak_ptr<DeepgramStreamingProvider> weak,
                                                            CancellationToken token) {
    auto self = weak.lock();
    if (!self) co_return;
    while (true) {
        auto sleeping = sleepFor(kKeepaliveIntervalMs, token);
        if (!co_await std::move(sleeping)) co_return;
        if (token.isCancelled() || !self->m_socket) co_return;
        const std::shared_ptr<StreamingWebSocket> socket = self->m_socket;
        try {
            auto sending = socket->sendText(kKeepAlive);
            co_await std::move(sending);
        } catch (const TranscriptionError& error) {
            if (!token.isCancelled())
                deepgramStreamingProviderLog().error(
                    QStringLiteral("Keepalive error: %1").arg(error.localizedDescription()));
            co_return;
        }
    }
}

namespace deepgram {

std::optional<StreamingTranscriptionEvent> Decoder::decode(const QString& text, const Log& log) {
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        log.error(QStringLiteral("Failed to parse JSON message"));
        return std::nullopt;
    }
    const QJsonObject message = document.object();
    const QJsonValue type = message.value(QLatin1String("type"));
    if (type.isString()) {
        const QString kind = type.toString();
        if (kind == QLatin1String("Metadata") || kind == QLatin1String("SpeechStarted") ||
            kind == QLatin1String("UtteranceEnd"))
            return std::nullopt;
    }
    const QJsonValue error = message.value(QLatin1String("error"));
    if (error.isString()) {
        log.error(QStringLiteral("Deepgram error: %1").arg(error.toString()));
        return StreamingTranscriptionEvent::failure(StreamingTranscriptionError::serverError(error.toString()));
    }
    // The answer to Finalize carries "from_finalize": it alone ends the service's wait,
    // so a segment the server finalised on its own just before it does not cut the tail.
    const bool fromFinalize = message.value(QLatin1String("from_finalize")).toBool(false);
    const std::optional<QString> transcript = firstTranscript(message);
    if (!transcript) {
        if (fromFinalize) return StreamingTranscriptionEvent::committed(QString(), true);
        return std::nullopt;
    }
    const bool isFinal = fromFinalize || message.value(QLatin1String("is_final")).toBool(false) ||
                         message.value(QLatin1String("speech_final")).toBool(false);
    if (!isFinal) {
        if (transcript->isEmpty()) return std::nullopt;
        return StreamingTranscriptionEvent::partial(
            accumulatedFinalText.isEmpty() ? *transcript : accumulatedFinalText + QLatin1Char(' ') + *transcript);
    }
    if (!transcript->isEmpty()) {
        if (!accumulatedFinalText.isEmpty()) accumulatedFinalText += QLatin1Char(' ');
        accumulatedFinalText += *transcript;
    }
    return StreamingTranscriptionEvent::committed(*transcript, fromFinalize);
}

}  // namespace deepgram

void DeepgramStreamingProvider::handleMessage(const QString& text) {
    if (std::optional<StreamingTranscriptionEvent> event = m_decoder.decode(text, deepgramStreamingProviderLog()))
        m_events->yield(std::move(*event));
}

QCoro::Task<void> DeepgramStreamingProvider::sendAudioChunk(AudioChunk chunk) {
    if (!m_socket) throw StreamingTranscriptionError::notConnected();
    const std::shared_ptr<StreamingWebSocket> socket = m_socket;
    auto sending = socket->sendBinary(std::move(chunk));
    co_await std::move(sending);
}

AudioSink DeepgramStreamingProvider::audioSink() {
    if (!m_socket) return {};
    return [sender = m_socket->sender()](const AudioChunk& chunk) { sender.binary(chunk); };
}

QCoro::Task<void> DeepgramStreamingProvider::commit() {
    if (!m_socket) throw StreamingTranscriptionError::notConnected();
    const std::shared_ptr<StreamingWebSocket> socket = m_socket;
    auto sending = socket->sendText(kFinalize);
    co_await std::move(sending);
}

QCoro::Task<void> DeepgramStreamingProvider::disconnect() {
    auto self = shared_from_this();
    if (m_keepaliveToken) m_keepaliveToken->cancel();
    m_keepaliveToken.reset();
    // Only an open socket gets CloseStream: a handshake still under way is not waited for.
    if (m_socket && m_socket->isOpen()) {
        const std::shared_ptr<StreamingWebSocket> socket = m_socket;
        try {
            auto sending = socket->sendText(kCloseStream);
            co_await std::move(sending);
        } catch (const TranscriptionError&) {}
    }
    if (m_receiveToken) m_receiveToken->cancel();
    m_receiveToken.reset();
    if (m_socket) m_socket->close(QWebSocketProtocol::CloseCodeNormal);
    m_socket.reset();
    m_events->finish();
    m_decoder = {};
    deepgramStreamingProviderLog().notice(QStringLiteral("WebSocket disconnected"));
}

}  // namespace quillsong
