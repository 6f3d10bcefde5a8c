#include "streaming/streaming_transcription_service.h"

#include "model/settings/settings_keys.h"
#include "model/store/data_store.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"
#include "streaming/streaming_provider_factory.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

namespace quillsong::streaming {

namespace {

const Log& streamingTranscriptionServiceLog() {
    static const Log log("StreamingTranscriptionService");
    return log;
}

QString describe(const std::exception& error) {
    if (const auto* known = dynamic_cast<const TranscriptionError*>(&error)) return known->localizedDescription();
    return QString::fromUtf8(error.what());
}

// The error as its own type, so that the caller can still tell a server error from a
// transport failure.
std::exception_ptr asException(const TranscriptionError& error) {
    if (const auto* streaming = dynamic_cast<const StreamingTranscriptionError*>(&error))
        return std::make_exception_ptr(*streaming);
    if (const auto* transport = dynamic_cast<const WebSocketTransportError*>(&error))
        return std::make_exception_ptr(*transport);
    return std::make_exception_ptr(error);
}

}  // namespace

std::shared_ptr<StreamingTranscriptionService> StreamingTranscriptionService::create(
    const StreamingProviderServices& services, PartialTranscriptHandler onPartialTranscript,
    ProviderFactory makeProvider) {
    return std::make_shared<StreamingTranscriptionService>(Private{}, services, std::move(onPartialTranscript),
                                                           std::move(makeProvider));
}

StreamingTranscriptionService::StreamingTranscriptionService(Private, const StreamingProviderServices& services,
                                                             PartialTranscriptHandler onPartialTranscript,
                                                             ProviderFactory makeProvider)
    : m_defaults(services.defaults),
      m_keys(services.keys),
      m_modelContext(services.modelContext),
      m_onPartialTranscript(std::move(onPartialTranscript)),
      m_makeProvider(std::move(makeProvider)) {}

StreamingTranscriptionService::~StreamingTranscriptionService() {
    stopEverything();
    // A provider still held keeps its socket and loops alive on its own: close it, on
    // the main thread even when the last reference went away on the audio thread.
    if (auto provider = std::exchange(m_provider, nullptr)) {
        if (QThread::currentThread() == m_thread) disconnectInBackground(std::move(provider));
        else
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [provider] { disconnectInBackground(provider); }, Qt::QueuedConnection);
    }
}

void StreamingTranscriptionService::stopEverything() {
    m_onPartialTranscript = nullptr;
    stopTasks();
    m_chunkSource.finish();
    if (m_commitSignal) m_commitSignal->finish();
    m_commitSignal.reset();
}

TranscriptionServiceRegistry::StreamingServiceFactory StreamingTranscriptionService::registryFactory(
    UserDefaults& defaults, APIKeyManager& keys, DataStore* modelContext) {
    QPointer<DataStore> context(modelContext);
    return [&defaults, &keys, context](TranscriptionServiceRegistry::PartialTranscriptHandler onPartialTranscript)
               -> std::shared_ptr<quillsong::StreamingTranscriptionService> {
        return create({defaults, keys, context.data()}, std::move(onPartialTranscript));
    };
}

std::shared_ptr<StreamingTranscriptionProvider> StreamingTranscriptionService::makeStreamingProvider(
    const TranscriptionModel& model) const {
    if (m_makeProvider) return m_makeProvider(model);
    return quillsong::makeStreamingProvider(model, {m_defaults, m_keys, m_modelContext.data()});
}

QCoro::Task<void> StreamingTranscriptionService::startStreaming(TranscriptionModel model) {
    auto self = shared_from_this();
    m_state = StreamingState::connecting;
    m_committedSegments.clear();
    m_failure = nullptr;
    m_provider = makeStreamingProvider(model);
    if (!m_provider)
        throw StreamingTranscriptionError::connectionFailed(QStringLiteral("Unsupported streaming provider: ") +
                                                            toText(model.provider()));
    const std::shared_ptr<StreamingTranscriptionProvider> provider = m_provider;
    const QString language = m_defaults.stringValue(settings::selectedLanguage).value_or(QStringLiteral("auto"));

    std::optional<QString> otherFailure;
    try {
        auto connecting = provider->connect(model, language);
        co_await std::move(connecting);
    } catch (const TranscriptionError&) {
        throw;
    } catch (const std::exception& error) {
        otherFailure = QString::fromUtf8(error.what());
    }
    // Every connect failure reaches the session as a TranscriptionError.
    if (otherFailure) throw StreamingTranscriptionError::connectionFailed(*otherFailure);

    if (m_state == StreamingState::cancelled) {
        auto disconnecting = provider->disconnect();
        co_await std::move(disconnecting);
        if (m_provider == provider) m_provider.reset();
        co_return;
    }
    m_state = StreamingState::streaming;
    // The audio goes from the capture thread straight to the connection, so a busy
    // main thread does not hold it back; without such a path, through the send task.
    if (AudioSink sink = provider->audioSink()) m_chunkSource.attach(std::move(sink));
    else startSendTask();
    startEventConsumer();
    streamingTranscriptionServiceLog().notice(
        QStringLiteral("Streaming started for model: %1").arg(model.displayName()));
}

void StreamingTranscriptionService::startSendTask() {
    RunningTask running;
    running.task.emplace(sendChunks(weak_from_this(), m_chunkSource.stream(), m_provider, running.token));
    m_sendTask = std::move(running);
}

QCoro::Task<void> StreamingTranscriptionService::sendChunks(std::weak_ptr<StreamingTranscriptionService> weak,
                                                            std::shared_ptr<AsyncStream<AudioChunk>> chunks,
                                                            std::shared_ptr<StreamingTranscriptionProvider> provider,
                                                            CancellationToken token) {
    while (!token.isCancelled()) {
        auto reading = chunks->next(token);
        std::optional<AudioChunk> chunk = co_await std::move(reading);
        if (!chunk) co_return;
        if (!provider) continue;
        // Once the stream has failed its text is incomplete whatever follows: the rest
        // of the audio is not sent.
        if (const auto service = weak.lock(); !service || service->m_failure) continue;
        std::exception_ptr failure;
        try {
            auto sending = provider->sendAudioChunk(std::move(*chunk));
            co_await std::move(sending);
        } catch (const TranscriptionError& error) {
            failure = asException(error);
        } catch (const std::exception& error) {
            failure = std::make_exception_ptr(StreamingTranscriptionError::connectionFailed(describe(error)));
        }
        if (!failure) continue;
        if (const auto service = weak.lock())
            service->failStream(failure, QStringLiteral("Failed to send audio chunk"));
    }
}

void StreamingTranscriptionService::startEventConsumer() {
    if (!m_provider) return;
    RunningTask running;
    running.task.emplace(consumeEvents(weak_from_this(), m_provider->transcriptionEvents(), running.token));
    m_eventConsumerTask = std::move(running);
}

QCoro::Task<void> StreamingTranscriptionService::consumeEvents(std::weak_ptr<StreamingTranscriptionService> weak,
                                                               StreamingEventStream events, CancellationToken token) {
    if (!events) co_return;
    while (!token.isCancelled()) {
        auto reading = events->next(token);
        std::optional<StreamingTranscriptionEvent> event = co_await std::move(reading);
        if (!event || token.isCancelled()) co_return;
        auto service = weak.lock();
        if (!service) co_return;
        service->handleEvent(*event);
    }
}

void StreamingTranscriptionService::handleEvent(const StreamingTranscriptionEvent& event) {
    switch (event.kind) {
    case StreamingTranscriptionEvent::Kind::partial:
        if (m_state == StreamingState::streaming && m_onPartialTranscript) m_onPartialTranscript(event.text);
        break;
    case StreamingTranscriptionEvent::Kind::committed: {
        const QString text = event.text.trimmed();
        if (!text.isEmpty()) m_committedSegments.append(text);
        if (event.answersCommit && m_state == StreamingState::committing && m_commitSignal)
            m_commitSignal->yield(Signal{});
        break;
    }
    case StreamingTranscriptionEvent::Kind::error:
        failStream(event.error ? asException(*event.error)
                               : std::make_exception_ptr(StreamingTranscriptionError::connectionFailed(QString())),
                   QStringLiteral("Streaming event error"));
        break;
    case StreamingTranscriptionEvent::Kind::sessionStarted: break;
    }
}

void StreamingTranscriptionService::failStream(std::exception_ptr failure, const QString& what) {
    QString description;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        description = describe(error);
    }
    streamingTranscriptionServiceLog().error(QStringLiteral("%1: %2").arg(what, description));
    if (m_failure) return;  // the first failure is the one reported; later ones follow from it
    m_failure = std::move(failure);
    // The text is incomplete whatever follows: the rest of the audio is not sent.
    m_chunkSource.finish();
    // A finish waiting for the final text gives up at once.
    if (m_state == StreamingState::committing && m_commitSignal) m_commitSignal->yield(Signal{});
}

QCoro::Task<QString> StreamingTranscriptionService::failFinish() {
    auto self = shared_from_this();
    if (m_commitSignal) m_commitSignal->finish();
    m_commitSignal.reset();
    m_state = StreamingState::failed;
    const std::exception_ptr failure = m_failure;
    auto tearingDown = teardown();
    co_await std::move(tearingDown);
    std::rethrow_exception(failure);
    co_return QString();  // not reached
}

QCoro::Task<void> StreamingTranscriptionService::drainAudio() {
    m_chunkSource.finish();
    if (m_sendTask && m_sendTask->task) {
        QCoro::Task<void> sending = std::move(*m_sendTask->task);
        m_sendTask->task.reset();
        co_await std::move(sending);
    }
    m_sendTask.reset();
}

QCoro::Task<QString> StreamingTranscriptionService::finishStreaming() {
    auto self = shared_from_this();
    if (!m_provider || m_state != StreamingState::streaming) throw StreamingTranscriptionError::notConnected();
    m_state = StreamingState::committing;

    auto draining = drainAudio();
    co_await std::move(draining);
    if (m_state == StreamingState::cancelled || !m_provider) throw TranscriptionError::cancelled();
    // The server reported an error or audio was lost: what it committed is not the
    // whole recording, so the caller transcribes the file instead.
    if (m_failure) {
        auto failing = failFinish();
        co_return co_await std::move(failing);
    }

    auto commitSignals = AsyncStream<Signal>::create();
    m_commitSignal = commitSignals;
    const std::shared_ptr<StreamingTranscriptionProvider> provider = m_provider;
    std::optional<QString> commitFailure;
    std::exception_ptr commitError;
    try {
        auto committing = provider->commit();
        co_await std::move(committing);
    } catch (const std::exception& error) {
        commitFailure = describe(error);
        commitError = std::current_exception();
    }
    if (commitFailure) {
        commitSignals->finish();
        m_commitSignal.reset();
        if (m_state == StreamingState::cancelled) throw TranscriptionError::cancelled();
        streamingTranscriptionServiceLog().error(QStringLiteral("Failed to send commit: %1").arg(*commitFailure));
        m_state = StreamingState::failed;
        auto tearingDown = teardown();
        co_await std::move(tearingDown);
        try {
            std::rethrow_exception(commitError);
        } catch (const TranscriptionError&) {
            throw;
        } catch (const std::exception&) {
            throw StreamingTranscriptionError::connectionFailed(*commitFailure);
        }
    }

    auto waiting = waitForFinalTranscript(commitSignals);
    const bool received = co_await std::move(waiting);
    if (m_state == StreamingState::cancelled) throw TranscriptionError::cancelled();
    if (m_failure) {
        auto failing = failFinish();
        co_return co_await std::move(failing);
    }
    commitSignals->finish();
    m_commitSignal.reset();
    if (!received) {
        // No answer to the commit (a silent server, or one sending only interim text):
        // what was committed is not the whole recording, so the caller transcribes the
        // file instead.
        streamingTranscriptionServiceLog().error(QStringLiteral("No transcript received from streaming"));
        m_state = StreamingState::failed;
        auto tearingDown = teardown();
        co_await std::move(tearingDown);
        throw StreamingTranscriptionError::connectionFailed(
            QStringLiteral("No final transcript came within %1 s of the end of the recording")
                .arg(m_finalTranscriptTimeoutMs / 1000.0));
    }
    const QString text = m_committedSegments.join(QLatin1Char(' '));
    m_state = StreamingState::done;
    auto tearingDown = teardown();
    co_await std::move(tearingDown);
    co_return text;
}

QCoro::Task<bool> StreamingTranscriptionService::waitForFinalTranscript(
    std::shared_ptr<AsyncStream<Signal>> commitSignals) {
    CancellationToken timeUp;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [timeUp] { timeUp.cancel(); });
    timer.start(m_finalTranscriptTimeoutMs);
    auto waiting = commitSignals->next(timeUp);
    const std::optional<Signal> signal = co_await std::move(waiting);
    co_return signal.has_value();
}

void StreamingTranscriptionService::stopTasks() {
    if (m_eventConsumerTask) m_eventConsumerTask->token.cancel();
    m_eventConsumerTask.reset();
    if (m_sendTask) m_sendTask->token.cancel();
    m_sendTask.reset();
}

QCoro::Task<void> StreamingTranscriptionService::teardown() {
    auto self = shared_from_this();
    stopEverything();
    if (const std::shared_ptr<StreamingTranscriptionProvider> provider = m_provider) {
        auto disconnecting = provider->disconnect();
        co_await std::move(disconnecting);
    }
    m_provider.reset();
    if (m_state != StreamingState::cancelled) m_state = StreamingState::idle;
    m_committedSegments.clear();
}

QCoro::Task<void> StreamingTranscriptionService::disconnectInBackground(
    std::shared_ptr<StreamingTranscriptionProvider> provider) {
    auto disconnecting = provider->disconnect();
    co_await std::move(disconnecting);
}

void StreamingTranscriptionService::cancelStreaming() {
    m_state = StreamingState::cancelled;
    stopEverything();
    if (auto provider = std::exchange(m_provider, nullptr)) disconnectInBackground(std::move(provider));
    m_committedSegments.clear();
    streamingTranscriptionServiceLog().notice(QStringLiteral("Streaming cancelled"));
}

}  // namespace quillsong::streaming
