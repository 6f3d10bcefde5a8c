/*
 * Adapts the shared WebSocket session to Mistral. connect() reads the server's opening, declares
 * the audio format and then starts receiving, so a caller that awaits it sends audio only after
 * the format. Replies pass through one Decoder member, which carries the running text from message
 * to message.
 */
#include "streaming/mistral_streaming_provider.h"

#include "streaming/streaming_endpoints.h"

namespace quillsong {

MistralStreamingProvider::MistralStreamingProvider(const StreamingProviderServices& services)
    : WebSocketStreamingProvider("MistralStreaming", services) {}

QCoro::Task<void> MistralStreamingProvider::connect(TranscriptionModel, std::optional<QString>) {
    const QString key = requireKey(QStringLiteral("Mistral"));
    const auto url = mistral::socketURL(streaming::currentBaseURL(defaults(), ModelProvider::mistral));
    if (!url) throw StreamingTranscriptionError::connectionFailed(QStringLiteral("Invalid WebSocket URL"));
    QNetworkRequest request(*url);
    request.setRawHeader("Authorization", "Bearer " + key.toUtf8());
    auto opening = openAndReadOpening(request, mistral::readOpening, QStringLiteral("Streaming session created"));
    co_await std::move(opening);
    // Checked again because the session can lose its socket while the opening is awaited; the
    // update is then skipped and not raised as an error.
    if (hasSocket()) {
        auto sending = sendText(mistral::sessionUpdateMessage());
        co_await std::move(sending);
        log().notice(QStringLiteral("Sent session.update with audio format config"));
    }
    startReceiving();
}

QCoro::Task<void> MistralStreamingProvider::sendAudioChunk(AudioChunk chunk) {
    return sendText(mistral::audioMessage(chunk));
}

QCoro::Task<void> MistralStreamingProvider::commit() {
    // Fails before the log line, so the log never reports an end of audio that had no socket to go
    // to.
    if (!hasSocket()) throw StreamingTranscriptionError::notConnected();
    log().notice(QStringLiteral("Sending input_audio.end (commit)"));
    auto sending = sendText(mistral::endOfAudioMessage());
    co_await std::move(sending);
}

}  // namespace quillsong
