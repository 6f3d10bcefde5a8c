/*
 * Carries one dictation from the chosen model to its text, either by sending the finished file to
 * an engine or by streaming while recording. prepare must come before transcribe, as it stores the
 * model that transcribe needs. In a streaming session it also starts the connection in the
 * background and returns the handler that feeds audio to the service. A failed connection only
 * sets a flag; transcribe reads it later and sends the recorded file to the batch engine instead.
 */
#include "dictation/transcription_session.h"

#include "transcription/whisper_engine_error.h"
#include "platform/log/log.h"

namespace quillsong {

namespace {
const Log& streamingLog() {
    static const Log log("StreamingTranscriptionSession");
    return log;
}
}  // namespace

FileTranscriptionSession::FileTranscriptionSession(TranscriptionService& service,
                                                   std::optional<TranscriptionModel> substitute)
    : m_service(service), m_substitute(std::move(substitute)) {}

QCoro::Task<std::optional<AudioChunkHandler>> FileTranscriptionSession::prepare(TranscriptionModel model) {
    m_model = std::move(model);
    // No handler: this session needs nothing until the file is complete.
    co_return std::nullopt;
}

QCoro::Task<QString> FileTranscriptionSession::transcribe(QString audioFilePath, CancellationToken token) {
    if (!m_model) throw toTranscriptionError(WhisperEngineError::transcriptionFailed);
    auto running = m_service.transcribe(audioFilePath, m_substitute.value_or(*m_model), token);
    co_return co_await std::move(running);
}

StreamingTranscriptionSession::StreamingTranscriptionSession(
    std::shared_ptr<StreamingTranscriptionService> streamingService, TranscriptionService& fallbackService,
    std::optional<TranscriptionModel> fallbackModel)
    : m_streamingService(std::move(streamingService)),
      m_fallbackService(fallbackService),
      m_fallbackModel(std::move(fallbackModel)) {}

QCoro::Task<std::optional<AudioChunkHandler>> StreamingTranscriptionSession::prepare(TranscriptionModel model) {
    m_model = model;
    // The handler holds the service weakly, so a copy left with the audio thread does not keep it
    // alive; chunks arriving after its end are dropped.
    std::weak_ptr<StreamingTranscriptionService> service = m_streamingService;
    AudioChunkHandler handler = [service](const QByteArray& chunk) {
        if (auto s = service.lock()) s->yieldChunk(chunk);
    };
    // The handler is returned without waiting for the connection, so early speech goes into the
    // service's buffer. The session must be owned by a shared_ptr: otherwise the weak pointer is
    // empty and connect returns at once.
    connect(weak_from_this(), std::move(model));  // runs on; not awaited
    co_return handler;
}

QCoro::Task<void> StreamingTranscriptionSession::connect(std::weak_ptr<StreamingTranscriptionSession> weak,
                                                         TranscriptionModel model) {
    // Holds the service, not the session, across the wait, so a dictation can be discarded while
    // the connection is still being made.
    std::shared_ptr<StreamingTranscriptionService> service;
    if (auto session = weak.lock()) service = session->m_streamingService;
    else co_return;
    QString failure;
    try {
        auto starting = service->startStreaming(model);
        co_await std::move(starting);
    } catch (const TranscriptionError& error) {
        failure = error.localizedDescription();
    }
    // The session may have gone during the wait, so it is locked again before its flag is touched.
    auto session = weak.lock();
    if (!session) co_return;
    if (failure.isEmpty()) {
        streamingLog().notice(QStringLiteral("Streaming connected for %1").arg(model.displayName()));
    } else {
        streamingLog().error(QStringLiteral("Failed to start streaming, will fall back to batch: %1").arg(failure));
        session->m_streamingFailed = true;
    }
}

QCoro::Task<QString> StreamingTranscriptionSession::transcribe(QString audioFilePath, CancellationToken token) {
    // Also guards batchFallback, which dereferences m_model unchecked.
    if (!m_model) throw toTranscriptionError(WhisperEngineError::transcriptionFailed);
    if (m_streamingFailed) {
        m_streamingService->cancelStreaming();
        auto fallback = batchFallback(audioFilePath, token);
        co_return co_await std::move(fallback);
    }
    // The message is carried out of the handler because C++ forbids co_await inside a catch block,
    // and the fallback has to be awaited.
    QString failure;
    try {
        auto finishing = m_streamingService->finishStreaming();
        QString text = co_await std::move(finishing);
        streamingLog().notice(QStringLiteral("Streaming transcript received"));
        // An empty text counts as a result too; only a TranscriptionError leads to the batch run.
        co_return text;
    } catch (const TranscriptionError& error) {
        failure = error.localizedDescription();
    }
    streamingLog().error(QStringLiteral("Streaming failed, falling back to batch: %1").arg(failure));
    m_streamingService->cancelStreaming();
    auto fallback = batchFallback(audioFilePath, token);
    co_return co_await std::move(fallback);
}

QCoro::Task<QString> StreamingTranscriptionSession::batchFallback(QString audioFilePath, CancellationToken token) {
    // With "stt-rt-v4" prepared and a substitute found, "stt-async-v4" is sent; "nova-3" has no
    // substitute and goes out under its own name.
    const TranscriptionModel effective = m_fallbackModel.value_or(*m_model);
    streamingLog().notice(QStringLiteral("Using batch fallback for %1 with model %2")
                              .arg(m_model->displayName(), effective.displayName()));
    auto running = m_fallbackService.transcribe(audioFilePath, effective, token);
    co_return co_await std::move(running);
}

// Reaches the streaming service only. A batch run already under way is stopped through the token
// given to transcribe.
void StreamingTranscriptionSession::cancel() { m_streamingService->cancelStreaming(); }

}  // namespace quillsong
