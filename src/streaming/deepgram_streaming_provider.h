#pragma once
// Deepgram's live speech-to-text over a WebSocket: wss://<host>/v1/listen with the
// audio as binary frames, JSON results back. The host is the setting
// StreamingTranscriptionBaseURL_Deepgram (see streaming_endpoints.h).
#include "streaming/streaming_transcription_provider.h"

#include <QPointer>
#include <QUrl>

#include <memory>
#include "streaming/streaming_provider_services.h"

namespace quillsong {

class DataStore;
class Log;
class StreamingWebSocket;

namespace deepgram {

// One connection's reading of the server's messages: each message is a partial or
// committed transcript, a server error, or nothing to report (metadata, speech
// events, a message that is no JSON object). Committed segments are kept in order.
struct Decoder {
    QString accumulatedFinalText;  // every finalized segment, joined with single spaces
    std::optional<StreamingTranscriptionEvent> decode(const QString& text, const Log& log);
};

}  // namespace deepgram

class DeepgramStreamingProvider final : public StreamingTranscriptionProvider,
                                        public std::enable_shared_from_this<DeepgramStreamingProvider> {
public:
    explicit DeepgramStreamingProvider(const StreamingProviderServices& services);
    ~DeepgramStreamingProvider() override;

    QCoro::Task<void> connect(TranscriptionModel model, std::optional<QString> language) override;
    QCoro::Task<void> sendAudioChunk(AudioChunk chunk) override;
    AudioSink audioSink() override;
    QCoro::Task<void> commit() override;
    QCoro::Task<void> disconnect() override;
    StreamingEventStream transcriptionEvents() const override { return m_events; }

    // The listening URL for `base` ("wss://api.deepgram.com"); invalid when none can
    // be formed.
    static QUrl listenURL(const QString& base, const QString& modelName, const std::optional<QString>& language,
                          const QStringList& keyterms);
    // At most 50 of the user's vocabulary words, as sent in "keyterm".
    QStringList fetchKeyterms() const;
    // Every finalized segment of this connection, joined with single spaces.
    QString accumulatedFinalText() const { return m_decoder.accumulatedFinalText; }

    static constexpr int kKeepaliveIntervalMs = 5000;
    static constexpr int kMaxKeyterms = 50;

private:
    static QCoro::Task<void> receiveMessages(std::weak_ptr<DeepgramStreamingProvider> weak, CancellationToken token);
    static QCoro::Task<void> sendKeepalives(std::weak_ptr<DeepgramStreamingProvider> weak, CancellationToken token);
    void handleMessage(const QString& text);
    void tearDown();

    UserDefaults& m_defaults;
    APIKeyManager& m_keys;
    QPointer<DataStore> m_modelContext;
    std::shared_ptr<StreamingWebSocket> m_socket;
    StreamingEventStream m_events;
    std::optional<CancellationToken> m_receiveToken;
    std::optional<CancellationToken> m_keepaliveToken;
    deepgram::Decoder m_decoder;
};

}  // namespace quillsong
