#pragma once
// What the ElevenLabs, Mistral and Soniox providers share: the event stream, one
// socket per connection, the receive loop, the sends and the tear-down. A subclass
// opens the connection in connect() and decodes each server message.
#include "platform/async/cancellation.h"
#include "platform/log/log.h"
#include "streaming/streaming_web_socket.h"
#include "streaming/streaming_transcription_provider.h"
#include "streaming/streaming_wire.h"

#include <QNetworkRequest>

#include <memory>
#include "streaming/streaming_provider_services.h"

namespace quillsong {

class WebSocketStreamingProvider : public StreamingTranscriptionProvider,
                                   public std::enable_shared_from_this<WebSocketStreamingProvider> {
public:
    // Released: stops the receive loop, closes the socket (code 1000), finishes the
    // stream; logs nothing.
    ~WebSocketStreamingProvider() override;

    // In this order: stops the receive loop, closes the socket with code 1000 and no
    // reason, finishes the event stream, forgets the text in progress, logs
    // "WebSocket disconnected".
    QCoro::Task<void> disconnect() override;
    StreamingEventStream transcriptionEvents() const override { return m_events; }

    // How long connect waits for the server's first message once the socket is open.
    static constexpr int kFirstMessageTimeoutMs = 10000;
    void setFirstMessageTimeout(int ms) { m_firstMessageTimeoutMs = ms; }

protected:
    WebSocketStreamingProvider(const char* logCategory, const StreamingProviderServices& services);

    const UserDefaults& defaults() const { return m_defaults; }

    const Log& log() const { return m_log; }
    // The provider's key from the credential store; missingAPIKey when absent or empty.
    // It is masked in every server message from then on, so a server that echoes it
    // cannot bring it into a log or an error shown to the user.
    QString requireKey(const QString& provider);
    // Starts opening a socket for `request` (replacing any earlier one) and logs
    // "WebSocket connecting to %s".
    std::shared_ptr<StreamingWebSocket> openSocket(const QNetworkRequest& request);
    // Opens a socket for `request` and waits for the server's first message, which
    // `read` interprets: a session start is logged with `startedLog` and yielded as
    // sessionStarted; a refusal fails with serverError; anything else is passed over.
    // Receive failures are passed on unchanged; no first message within the time-out
    // fails with a WebSocketTransportError.
    QCoro::Task<void> openAndReadOpening(QNetworkRequest request,
                                         wire::Opening (*read)(const StreamingWebSocket::Message&), QString startedLog);
    // One frame on the current socket; notConnected without one, the transport's
    // error when the send fails.
    QCoro::Task<void> sendText(QByteArray utf8);
    QCoro::Task<void> sendBinary(QByteArray data);
    // An audio sink on the current socket that sends each chunk as one binary frame,
    // or as the text frame `encode` makes of it; none without a socket.
    AudioSink binaryAudio() const;
    AudioSink textAudio(QByteArray (*encode)(const QByteArray& chunk)) const;
    // Starts the receive loop on the current socket. The loop holds the provider
    // weakly (a provider that is gone ends it), so a provider released without
    // disconnect() still closes its socket and stops the loop.
    void startReceiving();
    void yield(StreamingTranscriptionEvent event) { m_events->yield(std::move(event)); }
    void report(const std::optional<wire::Decoded>& decoded);

    bool hasSocket() const { return m_socket != nullptr; }

    // One text message of the server (binary frames holding UTF-8 come here too).
    virtual void handleMessage(const QString& text) = 0;
    // Forgets the transcript in progress (disconnect).
    virtual void resetText() {}

private:
    UserDefaults& m_defaults;
    APIKeyManager& m_keys;
    static QCoro::Task<void> receiveMessages(std::weak_ptr<WebSocketStreamingProvider> provider,
                                             std::shared_ptr<StreamingWebSocket> socket, CancellationToken token);
    void close();

    // A server message as the provider may pass it on.
    QString masked(const QString& text) const;

    Log m_log;
    QString m_key;
    std::shared_ptr<StreamingWebSocket> m_socket;
    StreamingEventStream m_events;
    std::optional<CancellationToken> m_receiveTask;
    int m_firstMessageTimeoutMs = kFirstMessageTimeoutMs;
};

}  // namespace quillsong
