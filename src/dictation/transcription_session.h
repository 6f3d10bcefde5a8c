#pragma once
// One dictation's transcription, from recording start to the final text.
#include "transcription/transcription_service.h"

#include <QByteArray>
#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace quillsong {

// Receives live 16 kHz mono 16-bit PCM while recording; called on the audio thread.
using AudioChunkHandler = std::function<void(const QByteArray&)>;

class TranscriptionSession {
public:
    virtual ~TranscriptionSession() = default;
    // Binds the session to `model`; the handler, when there is one, wants the live audio.
    virtual QCoro::Task<std::optional<AudioChunkHandler>> prepare(TranscriptionModel model) = 0;
    // The text of the finished recording; throws TranscriptionError.
    virtual QCoro::Task<QString> transcribe(QString audioFilePath, CancellationToken token = {}) = 0;
    // Stops whatever the session runs in the background.
    virtual void cancel() = 0;
};

// Sends the finished file to one engine.
class FileTranscriptionSession final : public TranscriptionSession {
public:
    // `substitute`, when set, is the model sent to the engine instead of the prepared
    // one (a real-time-only model transcribed in batch).
    explicit FileTranscriptionSession(TranscriptionService& service,
                                      std::optional<TranscriptionModel> substitute = std::nullopt);
    QCoro::Task<std::optional<AudioChunkHandler>> prepare(TranscriptionModel model) override;
    QCoro::Task<QString> transcribe(QString audioFilePath, CancellationToken token = {}) override;
    void cancel() override {}
    const std::optional<TranscriptionModel>& model() const { return m_model; }

private:
    TranscriptionService& m_service;
    std::optional<TranscriptionModel> m_substitute;
    std::optional<TranscriptionModel> m_model;
};

// The real-time transcription service as a streaming session uses it
// (StreamingTranscriptionService). Created with its chunk stream open: chunks yielded
// before the connection stay buffered until they are sent.
class StreamingTranscriptionService {
public:
    virtual ~StreamingTranscriptionService() = default;
    // Any thread; never blocks.
    virtual void yieldChunk(const QByteArray& pcm) = 0;
    // Connects for `model` and starts sending; throws TranscriptionError.
    virtual QCoro::Task<void> startStreaming(TranscriptionModel model) = 0;
    // Commits and returns the committed text (may be empty); throws TranscriptionError.
    virtual QCoro::Task<QString> finishStreaming() = 0;
    // Any state, idempotent.
    virtual void cancelStreaming() = 0;
};

// Streams the audio while the user speaks; transcribes the finished file in batch
// with the fallback engine when streaming failed.
class StreamingTranscriptionSession final : public TranscriptionSession,
                                            public std::enable_shared_from_this<StreamingTranscriptionSession> {
public:
    StreamingTranscriptionSession(std::shared_ptr<StreamingTranscriptionService> streamingService,
                                  TranscriptionService& fallbackService,
                                  std::optional<TranscriptionModel> fallbackModel);
    QCoro::Task<std::optional<AudioChunkHandler>> prepare(TranscriptionModel model) override;
    QCoro::Task<QString> transcribe(QString audioFilePath, CancellationToken token = {}) override;
    void cancel() override;

    bool streamingFailed() const { return m_streamingFailed; }
    const std::optional<TranscriptionModel>& model() const { return m_model; }

private:
    static QCoro::Task<void> connect(std::weak_ptr<StreamingTranscriptionSession> session, TranscriptionModel model);
    QCoro::Task<QString> batchFallback(QString audioFilePath, CancellationToken token);

    std::shared_ptr<StreamingTranscriptionService> m_streamingService;
    TranscriptionService& m_fallbackService;
    std::optional<TranscriptionModel> m_fallbackModel;
    std::optional<TranscriptionModel> m_model;
    bool m_streamingFailed = false;
};

}  // namespace quillsong
