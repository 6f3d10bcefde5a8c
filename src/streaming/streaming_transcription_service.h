#pragma once
// The real-time transcription of one recording: picks the provider for the model,
// connects it, streams the recorder's chunks to it (straight from the audio thread
// through the provider's audio sink, or else from a send task), consumes its
// events, forwards provisional text to a callback and collects the committed
// segments; on finish it commits, waits a bounded time for the final text, joins the
// segments and closes the provider. Main thread, except yieldChunk (any thread).
#include "dictation/transcription_service_registry.h"
#include "dictation/transcription_session.h"
#include "streaming/streaming_transcription_provider.h"
#include "streaming/streaming_provider_services.h"

#include <QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QThread>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace quillsong {

class DataStore;

namespace streaming {

class StreamingTranscriptionService final : public quillsong::StreamingTranscriptionService,
                                            public std::enable_shared_from_this<StreamingTranscriptionService> {
    struct Private {};

public:
    enum class StreamingState { idle, connecting, streaming, committing, done, failed, cancelled };
    using PartialTranscriptHandler = std::function<void(const QString&)>;
    // Makes the provider for a model; nullptr when none streams it.
    using ProviderFactory = std::function<std::shared_ptr<StreamingTranscriptionProvider>(const TranscriptionModel&)>;

    static constexpr int kFinalTranscriptTimeoutMs = 10000;

    // The providers work over `services`; without `makeProvider` the provider comes
    // from makeStreamingProvider().
    static std::shared_ptr<StreamingTranscriptionService> create(const StreamingProviderServices& services,
                                                                 PartialTranscriptHandler onPartialTranscript = {},
                                                                 ProviderFactory makeProvider = {});
    StreamingTranscriptionService(Private, const StreamingProviderServices& services,
                                  PartialTranscriptHandler onPartialTranscript, ProviderFactory makeProvider);
    ~StreamingTranscriptionService() override;

    // The registry's factory: one service per streaming dictation over these services.
    static TranscriptionServiceRegistry::StreamingServiceFactory registryFactory(UserDefaults& defaults,
                                                                                 APIKeyManager& keys,
                                                                                 DataStore* modelContext);

    // Any thread, never blocks: buffered until sent; dropped once the chunk stream ended.
    void enqueueAudioChunk(const AudioChunk& chunk) { m_chunkSource.yield(chunk); }
    void yieldChunk(const QByteArray& pcm) override { enqueueAudioChunk(pcm); }
    // Connects the provider for `model`; its connect error comes back unchanged.
    QCoro::Task<void> startStreaming(TranscriptionModel model) override;
    // Commits and returns the committed segments joined with one space (empty when
    // none came within the wait); notConnected unless streaming. Fails with the first
    // error event or send failure of the stream: its text would be incomplete.
    QCoro::Task<QString> finishStreaming() override;
    // Stops everything at once; the provider is disconnected in the background.
    void cancelStreaming() override;

    StreamingState state() const { return m_state; }
    QStringList committedSegments() const { return m_committedSegments; }
    bool hasProvider() const { return m_provider != nullptr; }
    // How long finishStreaming waits for the final text after the commit.
    void setFinalTranscriptTimeout(int ms) { m_finalTranscriptTimeoutMs = ms; }

private:
    struct Signal {};
    struct RunningTask {
        CancellationToken token;
        std::optional<QCoro::Task<void>> task;
    };

    std::shared_ptr<StreamingTranscriptionProvider> makeStreamingProvider(const TranscriptionModel& model) const;
    void startSendTask();
    void startEventConsumer();
    QCoro::Task<void> drainAudio();
    QCoro::Task<bool> waitForFinalTranscript(std::shared_ptr<AsyncStream<Signal>> commitSignals);
    QCoro::Task<void> teardown();
    void handleEvent(const StreamingTranscriptionEvent& event);
    // Logs "<what>: <error>", marks the stream failed (the first failure counts) and
    // ends a wait for the final text.
    void failStream(std::exception_ptr failure, const QString& what);
    // Tears down and throws the failure.
    QCoro::Task<QString> failFinish();
    void stopTasks();
    // Drops the callback, stops both tasks, ends the chunk stream and the commit wait.
    void stopEverything();

    static QCoro::Task<void> sendChunks(std::weak_ptr<StreamingTranscriptionService> weak,
                                        std::shared_ptr<AsyncStream<AudioChunk>> chunks,
                                        std::shared_ptr<StreamingTranscriptionProvider> provider,
                                        CancellationToken token);
    static QCoro::Task<void> consumeEvents(std::weak_ptr<StreamingTranscriptionService> weak,
                                           StreamingEventStream events, CancellationToken token);
    static QCoro::Task<void> disconnectInBackground(std::shared_ptr<StreamingTranscriptionProvider> provider);

    std::shared_ptr<StreamingTranscriptionProvider> m_provider;
    std::optional<RunningTask> m_sendTask;
    std::optional<RunningTask> m_eventConsumerTask;
    AudioChunkSource m_chunkSource;
    StreamingState m_state = StreamingState::idle;
    QStringList m_committedSegments;
    UserDefaults& m_defaults;
    APIKeyManager& m_keys;
    QPointer<DataStore> m_modelContext;
    PartialTranscriptHandler m_onPartialTranscript;
    std::shared_ptr<AsyncStream<Signal>> m_commitSignal;
    std::exception_ptr m_failure;  // a server error, a lost connection or a chunk that was not sent
    ProviderFactory m_makeProvider;
    int m_finalTranscriptTimeoutMs = kFinalTranscriptTimeoutMs;
    QThread* m_thread = QThread::currentThread();
};

}  // namespace streaming
}  // namespace quillsong
