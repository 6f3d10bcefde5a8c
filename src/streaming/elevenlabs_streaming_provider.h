#pragma once
// ElevenLabs real-time speech-to-text: audio as base64 inside JSON text frames,
// segments committed by the server's voice detection, a last chunk with the commit
// flag when the recording stops.
#include "streaming/websocket_streaming_provider.h"

namespace quillsong {

namespace elevenlabs {

// base + /v1/speech-to-text/realtime?model_id=scribe_v2_realtime&audio_format=pcm_16000
// &commit_strategy=vad[&language_code=<language>]
std::optional<QUrl> socketURL(const QString& base, const std::optional<QString>& language);
QByteArray audioMessage(const QByteArray& chunk);  // input_audio_chunk, commit false
QByteArray commitMessage();                        // input_audio_chunk, empty audio, commit true

// What the server's first message says about the session.
wire::Opening readOpening(const StreamingWebSocket::Message& first);
// One later message: a transcript, a server error, or nothing.
std::optional<wire::Decoded> decode(const QString& text, const Log& log);

}  // namespace elevenlabs

class ElevenLabsStreamingProvider final : public WebSocketStreamingProvider {
public:
    explicit ElevenLabsStreamingProvider(const StreamingProviderServices& services);

    // The model is not used: the server's model is fixed.
    QCoro::Task<void> connect(TranscriptionModel model, std::optional<QString> language) override;
    QCoro::Task<void> sendAudioChunk(AudioChunk chunk) override;
    AudioSink audioSink() override { return textAudio(&elevenlabs::audioMessage); }
    QCoro::Task<void> commit() override;

private:
    void handleMessage(const QString& text) override;
};

}  // namespace quillsong
