#include "streaming/mistral_streaming_provider.h"

#include "streaming/streaming_endpoints.h"

namespace quillsong {

MistralStreamingProvider::MistralStreamingProvider() : WebSocketStreamingProvider("MistralStreaming") {}

QCoro::Task<void> MistralStreamingProvider::connect(TranscriptionModel, std::optional<QString>) {
    const QString key = requireKey(QStringLiteral("Mistral"));
    const auto url = mistral::socketURL(streaming::currentBaseURL(ModelProvider::mistral));
    if (!url) throw StreamingTranscriptionError::connectionFailed(QStringLiteral("Invalid WebSocket URL"));
    QNetworkRequest request(*url);
    request.setRawHeader("Authorization", "Bearer " + key.toUtf8());
    const std::shared_ptr<StreamingWebSocket> socket = openSocket(request);

    auto receiving = socket->receive();
    const std::optional<StreamingWebSocket::Message> first = co_await std::move(receiving);
    const mistral::Opening opening = mistral::readOpening(first.value_or(StreamingWebSocket::Message{true, {}, {}}));
    if (opening.error) throw StreamingTranscriptionError::serverError(*opening.error);
    if (opening.sessionStarted) {
        log().notice(QStringLiteral("Streaming session created"));
        yield(StreamingTranscriptionEvent::sessionStarted());
    }
    if (hasSocket()) {
        auto sending = sendText(mistral::sessionUpdateMessage());
        co_await std::move(sending);
        log().notice(QStringLiteral("Sent session.update with audio format config"));
    }
    startReceiving();
}

QCoro::Task<void> MistralStreamingProvider::sendAudioChunk(AudioChunk chunk) {
    if (!hasSocket()) throw StreamingTranscriptionError::notConnected();
    auto sending = sendText(mistral::audioMessage(chunk));
    co_await std::move(sending);
}

QCoro::Task<void> MistralStreamingProvider::commit() {
    if (!hasSocket()) throw StreamingTranscriptionError::notConnected();
    log().notice(QStringLiteral("Sending input_audio.end (commit)"));
    auto sending = sendText(mistral::endOfAudioMessage());
    co_await std::move(sending);
}

}  // namespace quillsong
