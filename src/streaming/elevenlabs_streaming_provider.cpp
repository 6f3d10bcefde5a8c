/*
 * Adapts the shared WebSocket session to ElevenLabs by supplying the address, the key header and
 * the message formats. connect() has to finish before audio is sent. After that, chunks and the
 * commit go out as JSON text, while incoming messages are decoded and reported as events.
 */
#include "streaming/elevenlabs_streaming_provider.h"

#include "streaming/streaming_endpoints.h"

namespace quillsong {

ElevenLabsStreamingProvider::ElevenLabsStreamingProvider(const StreamingProviderServices& services)
    : WebSocketStreamingProvider("ElevenLabsStreaming", services) {}

QCoro::Task<void> ElevenLabsStreamingProvider::connect(TranscriptionModel, std::optional<QString> language) {
    const QString key = requireKey(QStringLiteral("ElevenLabs"));
    const auto url = elevenlabs::socketURL(streaming::currentBaseURL(defaults(), ModelProvider::elevenLabs), language);
    if (!url) throw StreamingTranscriptionError::connectionFailed(QStringLiteral("Invalid WebSocket URL"));
    QNetworkRequest request(*url);
    request.setRawHeader("xi-api-key", key.toUtf8());
    auto opening = openAndReadOpening(request, elevenlabs::readOpening, QStringLiteral("Streaming session started"));
    co_await std::move(opening);
    // Started only after the opening has been read, so the first message goes to readOpening() and
    // not to decode().
    startReceiving();
}

QCoro::Task<void> ElevenLabsStreamingProvider::sendAudioChunk(AudioChunk chunk) {
    return sendText(elevenlabs::audioMessage(chunk));
}

QCoro::Task<void> ElevenLabsStreamingProvider::commit() {
    // Without a socket the task fails with notConnected before anything is logged as sent.
    if (!hasSocket()) throw StreamingTranscriptionError::notConnected();
    log().notice(QStringLiteral("Sending commit message"));
    auto sending = sendText(elevenlabs::commitMessage());
    co_await std::move(sending);
}

void ElevenLabsStreamingProvider::handleMessage(const QString& text) { report(elevenlabs::decode(text, log())); }

}  // namespace quillsong
