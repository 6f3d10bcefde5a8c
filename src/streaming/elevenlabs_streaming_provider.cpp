#include "streaming/elevenlabs_streaming_provider.h"

#include "streaming/streaming_endpoints.h"

namespace quillsong {

ElevenLabsStreamingProvider::ElevenLabsStreamingProvider() : WebSocketStreamingProvider("ElevenLabsStreaming") {}

QCoro::Task<void> ElevenLabsStreamingProvider::connect(TranscriptionModel, std::optional<QString> language) {
    const QString key = requireKey(QStringLiteral("ElevenLabs"));
    const auto url = elevenlabs::socketURL(streaming::currentBaseURL(ModelProvider::elevenLabs), language);
    if (!url) throw StreamingTranscriptionError::connectionFailed(QStringLiteral("Invalid WebSocket URL"));
    QNetworkRequest request(*url);
    request.setRawHeader("xi-api-key", key.toUtf8());
    const std::shared_ptr<StreamingWebSocket> socket = openSocket(request);

    auto receiving = socket->receive();
    const std::optional<StreamingWebSocket::Message> first = co_await std::move(receiving);
    const elevenlabs::Opening opening = elevenlabs::readOpening(first.value_or(StreamingWebSocket::Message{true, {}, {}}));
    if (opening.error) throw StreamingTranscriptionError::serverError(*opening.error);
    if (opening.sessionStarted) {
        log().notice(QStringLiteral("Streaming session started"));
        yield(StreamingTranscriptionEvent::sessionStarted());
    }
    startReceiving();
}

QCoro::Task<void> ElevenLabsStreamingProvider::sendAudioChunk(AudioChunk chunk) {
    if (!hasSocket()) throw StreamingTranscriptionError::notConnected();
    auto sending = sendText(elevenlabs::audioMessage(chunk));
    co_await std::move(sending);
}

QCoro::Task<void> ElevenLabsStreamingProvider::commit() {
    if (!hasSocket()) throw StreamingTranscriptionError::notConnected();
    log().notice(QStringLiteral("Sending commit message"));
    auto sending = sendText(elevenlabs::commitMessage());
    co_await std::move(sending);
}

void ElevenLabsStreamingProvider::handleMessage(const QString& text) { report(elevenlabs::decode(text, log())); }

}  // namespace quillsong
