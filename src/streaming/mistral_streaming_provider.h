#pragma once
// Mistral real-time transcription: a session update after the server's first
// message, one append message per chunk (base64), one end-of-audio message; text
// deltas build the running transcript until the server says it is done.
#include "streaming/websocket_streaming_provider.h"

namespace quillsong {

namespace mistral {

extern const QString modelName;  // "voxtral-mini-transcribe-realtime-2602", always sent

// base + /v1/audio/transcriptions/realtime?model=<modelName>
std::optional<QUrl> socketURL(const QString& base);
QByteArray sessionUpdateMessage();                 // session.update with the audio format
QByteArray audioMessage(const QByteArray& chunk);  // input_audio.append
QByteArray endOfAudioMessage();                    // input_audio.end

// The text of an "error" message: error.message, error.detail, error (a string),
// message, else "Unknown error".
QString errorMessage(const QJsonObject& message);

// What the server's first message says about the session.
wire::Opening readOpening(const StreamingWebSocket::Message& first);

// Turns server messages into events; keeps the text of the transcription in progress.
struct Decoder {
    QString accumulatedText;
    std::optional<wire::Decoded> decode(const QString& text, const Log& log);
};

}  // namespace mistral

class MistralStreamingProvider final : public WebSocketStreamingProvider {
public:
    explicit MistralStreamingProvider(const StreamingProviderServices& services);

    // Model and language are not used: the server's model is fixed and it detects
    // the language itself.
    QCoro::Task<void> connect(TranscriptionModel model, std::optional<QString> language) override;
    QCoro::Task<void> sendAudioChunk(AudioChunk chunk) override;
    AudioSink audioSink() override { return textAudio(&mistral::audioMessage); }
    // Sends the end of audio; the text arrives later as a committed event.
    QCoro::Task<void> commit() override;

    const QString& accumulatedText() const { return m_decoder.accumulatedText; }

private:
    void handleMessage(const QString& text) override { report(m_decoder.decode(text, log())); }
    void resetText() override { m_decoder.accumulatedText.clear(); }

    mistral::Decoder m_decoder;
};

}  // namespace quillsong
