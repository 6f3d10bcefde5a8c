// The dictation road of the controller: the start task, the stop branch and the
// transcription pipeline up to the paste.
#include "dictation/dictation_controller.h"

#include "audio/audio_file_probe.h"
#include "audio/recorder.h"
#include "audio/audio_services.h"
#include "audio/sound_manager.h"
#include "dictation/dictation_text.h"
#include "dictation/dictation_pipeline.h"
#include "dictation/early_chunk_buffer.h"
#include "dictation/transcription_service_registry.h"
#include "dictation/transcription_session.h"
#include "engines/local_model_library.h"
#include "dictation/text/text_insertion_formatter.h"
#include "engines/parakeet_models.h"
#include "engines/parakeet_transcription_service.h"
#include "transcription/whisper_engine_error.h"
#include "model/store/data_store.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"
#include "platform/notifications/toast_presenter.h"
#include "model/settings/settings_keys.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoroFuture>

#include <cmath>

namespace quillsong {

namespace {
const Log& dictationControllerRunLog() {
    static const Log log("DictationController");
    return log;
}
const QString kFailedPrefix = QStringLiteral("Transcription Failed: ");

// The file's duration in seconds, 0 when it cannot be read.
QCoro::Task<double> measureDuration(QString path) {
    QFuture<double> probing = QtConcurrent::run([path] {
        const auto probe = audio::probeAudioFile(path);
        return probe && std::isfinite(probe->durationSeconds) && probe->durationSeconds > 0 ? probe->durationSeconds
                                                                                            : 0.0;
    });
    const double seconds = co_await probing;
    co_return seconds;
}

QString failureMessage(const TranscriptionError& error) {
    QString message = error.localizedDescription();
    if (!error.recoverySuggestion().isEmpty()) message += QLatin1Char(' ') + error.recoverySuggestion();
    return message;
}

// A pending entry the dictation left because it was cancelled gets its final state:
// before any text was made it fails with the cancel text; a transcribed text is kept
// as completed (it was only not pasted).
void finishCancelledEntry(Transcription& entry) {
    if (entry.transcriptionStatus != TranscriptionStatus::pending) return;
    if (entry.text.isEmpty()) {
        entry.text = kFailedPrefix + TranscriptionError::cancelled().localizedDescription();
        entry.transcriptionStatus = TranscriptionStatus::failed;
    } else {
        entry.transcriptionStatus = TranscriptionStatus::completed;
    }
}
}  // namespace

// --- start ---------------------------------------------------------------------------------

QCoro::Task<void> DictationController::toggleRecord(std::optional<QUuid> powerModeId) {
    dictationControllerRunLog().notice(QStringLiteral("toggleRecord called – state=%1").arg(toText(m_recordingState)));
    if (m_recordingState == RecordingState::recording) {
        auto stopping = runStopBranch();
        co_await std::move(stopping);
        co_return;
    }
    dictationControllerRunLog().notice(QStringLiteral("toggleRecord: entering start-recording branch"));
    if (!m_models.currentTranscriptionModel()) {
        // A click leads to the page where a model is chosen; the idle recorder goes.
        m_toasts.showNotification(
            QStringLiteral("No Transcription Model Selected"), NotificationType::error,
            [] {
                NotificationCenter::defaultCenter().post(
                    Notifications::showMainWindowAtDestination, {},
                    {{Notifications::Keys::destination, QStringLiteral("Transcription")}});
            },
            3.0);
        if (m_isMiniRecorderVisible) {
            auto dismissing = dismissMiniRecorder();
            co_await std::move(dismissing);
        }
        co_return;
    }
    m_shouldCancelRecording = false;
    setPartialTranscript(QString());
    m_startToken = CancellationToken();
    m_dictationToken = CancellationToken();
    ++m_startsInFlight;
    // The start task begins on the next turn of the event loop, as a task started on
    // the main thread does: the overlay's show, queued by the toggle just before, runs
    // first, and its first frame is painted while the capture connects on a worker.
    QTimer::singleShot(0, this, [this, powerModeId, token = m_startToken, generation = ++m_startGeneration] {
        runStartTask(powerModeId, token, generation);  // runs on; not awaited
    });
}

QCoro::Task<void> DictationController::runStartTask(std::optional<QUuid> powerModeId, CancellationToken token,
                                                    quint64 generation) {
    QPointer<DictationController> self(this);
    struct InFlight {
        QPointer<DictationController> self;
        ~InFlight() {
            if (!self) return;
            --self->m_startsInFlight;
            Q_EMIT self->startTaskFinished();
        }
    } inFlight{self};

    // A start abandoned earlier may still be waiting for the recorder: one start at a time.
    while (m_recorder->isRecording() && m_recordingState != RecordingState::recording && !token.isCancelled()) {
        auto waiting = sleepFor(20, token);
        co_await std::move(waiting);
        if (!self) co_return;
    }
    if (token.isCancelled()) co_return;

    const QString fileName = canonicalUuidText(QUuid::createUuid()) + QStringLiteral(".wav");
    const QString file = QDir(m_recordingsDirectory).filePath(fileName);
    m_recordingsOfThisRun.insert(fileName);
    m_recordedFile = file;
    auto buffer = std::make_shared<EarlyChunkBuffer>();
    m_recorder->setOnAudioChunk([buffer](const QByteArray& chunk) { buffer->append(chunk); });

    auto starting = m_recorder->startRecording(file);
    const std::optional<audio::RecorderError> error = co_await std::move(starting);
    if (!self) co_return;
    if (token.isCancelled()) {
        abandonStart(file, generation);
        co_return;
    }
    if (error) {
        auto failing = handleStartFailure(error->reason());
        co_await std::move(failing);
        co_return;
    }
    setRecordingState(RecordingState::recording);
    dictationControllerRunLog().notice(QStringLiteral("toggleRecord: recording started successfully, state=recording"));

    auto applying = m_powerMode->applyConfigurationForCurrentApp(powerModeId);
    co_await std::move(applying);
    if (!self) co_return;
    if (token.isCancelled()) {
        abandonStart(file, generation);
        co_return;
    }

    if (m_recordingState == RecordingState::recording && m_models.currentTranscriptionModel()) {
        const TranscriptionModel model = *m_models.currentTranscriptionModel();
        QString failure;
        std::optional<AudioChunkHandler> handler;
        std::shared_ptr<TranscriptionSession> session;
        try {
            session = m_serviceRegistry->makeSession(model, [self](const QString& text) {
                QMetaObject::invokeMethod(
                    qApp,
                    [self, text] {
                        if (self) self->setPartialTranscript(text);
                    },
                    Qt::QueuedConnection);
            });
            m_currentSession = session;
            auto preparing = session->prepare(model);
            handler = co_await std::move(preparing);
        } catch (const TranscriptionError& e) {
            failure = e.localizedDescription();
        }
        if (!self) co_return;
        if (token.isCancelled()) {
            if (session) session->cancel();
            abandonStart(file, generation);
            co_return;
        }
        if (!failure.isEmpty()) {
            auto failing = handleStartFailure(failure);
            co_await std::move(failing);
            co_return;
        }
        if (handler) buffer->handOver(std::move(*handler));
        else buffer->discard();
    } else {
        buffer->discard();
    }
    runBackgroundPreparation();  // runs on; not awaited
}

QCoro::Task<void> DictationController::runBackgroundPreparation() {
    QPointer<DictationController> self(this);
    const std::optional<TranscriptionModel> model = m_models.currentTranscriptionModel();
    if (model && model->provider() == ModelProvider::local) {
        const auto found = std::find_if(m_models.availableModels().cbegin(), m_models.availableModels().cend(),
                                        [&](const WhisperModel& m) { return m.name == model->name(); });
        if (found != m_models.availableModels().cend() && !m_models.whisperContext()) {
            QString failure;
            try {
                auto loading = m_models.loadModel(*found);
                co_await std::move(loading);
            } catch (const TranscriptionError& e) {
                failure = e.localizedDescription();
            }
            if (!self) co_return;
            if (!failure.isEmpty())
                dictationControllerRunLog().error(QStringLiteral("❌ Model loading failed: %1").arg(failure));
        }
    } else if (model && model->as<ParakeetModel>()) {
        const ParakeetVersion version =
            model->name().toLower().contains(QStringLiteral("v2")) ? ParakeetVersion::v2 : ParakeetVersion::v3;
        try {
            auto loading = m_serviceRegistry->parakeetTranscriptionService().loadModel(version);
            co_await std::move(loading);
        } catch (const TranscriptionError&) {}
        if (!self) co_return;
    }
    if (m_enhancementService) {
        m_enhancementService->captureClipboardContext();
        auto capturing = m_enhancementService->captureScreenContext();
        co_await std::move(capturing);
        if (!self) co_return;
    }
    Q_EMIT preparationFinished();
}

QCoro::Task<void> DictationController::handleStartFailure(QString description) {
    dictationControllerRunLog().error(QStringLiteral("❌ Failed to start recording: %1").arg(description));
    // The reason is the user's to read (a full disk, a lost sound device), not only the log's.
    const QString title = description.isEmpty() ? QStringLiteral("Recording failed to start")
                                                : QStringLiteral("Recording failed to start: %1").arg(description);
    m_toasts.showNotification(title, NotificationType::error, 5.0);
    dictationControllerRunLog().notice(QStringLiteral("toggleRecord: calling dismissMiniRecorder from error handler"));
    QPointer<DictationController> self(this);
    const quint64 dictation = m_startGeneration;
    const std::optional<QString> file = m_recordedFile;
    auto dismissing = dismissMiniRecorder();
    co_await std::move(dismissing);
    // No entry will refer to the file of a start that failed.
    if (file) QFile::remove(*file);
    if (self && isCurrentDictation(dictation) && m_recordedFile == file) m_recordedFile.reset();
}

// A cancel or dismissal came while the start task was still awaiting: nothing of this
// start may outlive it (the microphone must not record behind a hidden overlay).
void DictationController::abandonStart(const QString& file, quint64 generation) {
    dictationControllerRunLog().notice(QStringLiteral("toggleRecord: start abandoned, the dictation was cancelled"));
    if (generation == m_startGeneration) {
        m_recorder->stopRecording();
        if (m_currentSession) {
            m_currentSession->cancel();
            m_currentSession.reset();
        }
        if (m_recordedFile == file) m_recordedFile.reset();
        if (m_recordingState == RecordingState::recording) setRecordingState(RecordingState::idle);
    }
    QFile::remove(file);
}

// --- stop ------------------------------------------------------------------------------------

QCoro::Task<void> DictationController::runStopBranch() {
    QPointer<DictationController> self(this);
    const CancellationToken token = m_dictationToken;
    const quint64 dictation = m_startGeneration;
    setPartialTranscript(QString());
    setRecordingState(RecordingState::transcribing);
    m_recorder->stopRecording();
    if (!m_recordedFile) {
        dictationControllerRunLog().error(QStringLiteral("❌ No recorded file found after stopping recording"));
        if (m_currentSession) m_currentSession->cancel();
        m_currentSession.reset();
        setRecordingState(RecordingState::idle);
        co_return;
    }
    const QString file = *m_recordedFile;
    // Only this dictation's own file goes; the session and the state are touched only
    // while no newer dictation has started.
    auto dropCancelled = [this, file, dictation]() -> QCoro::Task<void> {
        QFile::remove(file);
        if (!isCurrentDictation(dictation)) co_return;
        if (m_currentSession) m_currentSession->cancel();
        m_currentSession.reset();
        if (m_recordedFile == file) m_recordedFile.reset();
        if (m_recordingState == RecordingState::transcribing) setRecordingState(RecordingState::idle);
        auto cleaning = cleanupModelResources();
        co_await std::move(cleaning);
    };
    if (m_shouldCancelRecording) {
        auto dropping = dropCancelled();
        co_await std::move(dropping);
        co_return;
    }
    auto measuring = measureDuration(file);
    const double duration = co_await std::move(measuring);
    if (!self) co_return;
    // A cancel while the file was measured comes after the user stopped the recording:
    // as a cancel during the engine run, it leaves a cancelled entry with its recording.

    Transcription entry;
    entry.text = QString();
    entry.audioDuration = duration;
    entry.audioFileName = QFileInfo(file).fileName();
    entry.transcriptionStatus = TranscriptionStatus::pending;
    if (m_store && !m_store->insert(entry))
        dictationControllerRunLog().error(
            QStringLiteral("Failed to save the pending transcription: %1").arg(m_store->lastError()));
    NotificationCenter::defaultCenter().post(Notifications::transcriptionCreated, QVariant::fromValue(entry));
    auto running = transcribeRecording(entry, dictation, token);
    co_await std::move(running);
}

// The recorder broke while recording (disk full, microphone lost) and has told the
// user: the dictation ends here with what was captured.
void DictationController::handleRecordingFailure(const QString& description) {
    dictationControllerRunLog().error(QStringLiteral("❌ Recording failed: %1").arg(description));
    if (m_recordingState != RecordingState::recording) return;
    [](QPointer<DictationController> self) -> QCoro::Task<void> {
        auto stopping = self->runStopBranch();
        co_await std::move(stopping);
    }(QPointer<DictationController>(this));
}

// --- pipeline --------------------------------------------------------------------------------

void DictationController::saveEntry(Transcription& entry) {
    if (m_store) m_pipeline->save(entry, std::nullopt);
}

// A cancelled dictation frees the models, unless a newer dictation has started
// meanwhile: that one needs them.
QCoro::Task<void> DictationController::releaseResourcesIfCancelled(quint64 dictation, CancellationToken token) {
    if (!token.isCancelled() || !isCurrentDictation(dictation)) co_return;
    auto cleaning = cleanupModelResources();
    co_await std::move(cleaning);
}

QCoro::Task<void> DictationController::transcribeAudio(Transcription transcription) {
    auto running = transcribeRecording(std::move(transcription), m_startGeneration, m_dictationToken);
    co_await std::move(running);
}

// `dictation` and `token` are those of the dictation the entry belongs to: once a newer
// dictation has started, nothing here touches the recorder, its state or its models.
QCoro::Task<void> DictationController::transcribeRecording(Transcription entry, quint64 dictation,
                                                           CancellationToken token) {
    QPointer<DictationController> self(this);
    auto setOwnState = [this, dictation](RecordingState state) {
        if (isCurrentDictation(dictation)) setRecordingState(state);
    };
    struct Finished {
        QPointer<DictationController> self;
        ~Finished() {
            if (self) Q_EMIT self->pipelineFinished();
        }
    } finished{self};

    const std::optional<QString> fileUrl = entry.audioFileURL();
    if (!fileUrl) {
        dictationControllerRunLog().error(QStringLiteral("❌ Invalid audio file URL in transcription object."));
        setOwnState(RecordingState::idle);
        entry.text = kFailedPrefix + QStringLiteral("Invalid audio file URL");
        entry.transcriptionStatus = TranscriptionStatus::failed;
        saveEntry(entry);
        co_return;
    }
    // Every cancelled return: the entry gets its final state, the model resources are
    // released.
    auto cancelledExit = [this, dictation, token](Transcription& entry) -> QCoro::Task<void> {
        finishCancelledEntry(entry);
        saveEntry(entry);
        auto releasing = releaseResourcesIfCancelled(dictation, token);
        co_await std::move(releasing);
    };
    if (token.isCancelled()) {
        setOwnState(RecordingState::idle);
        auto exiting = cancelledExit(entry);
        co_await std::move(exiting);
        co_return;
    }
    setOwnState(RecordingState::transcribing);
    [](QPointer<DictationController> self) -> QCoro::Task<void> {  // playStopSoundAfterUnmute
        if (self && self->m_defaults.boolValue(settings::isSystemMuteEnabled)) {
            auto waiting = sleepFor(200);
            co_await std::move(waiting);
        }
        if (self) self->m_audio.sounds().playStopSound();
    }(self);
    dictationControllerRunLog().notice(QStringLiteral("🔄 Starting transcription..."));

    const std::optional<TranscriptionModel> model = m_models.currentTranscriptionModel();
    auto failed = [this, dictation, token](Transcription& entry,
                                           const TranscriptionError& failure) -> QCoro::Task<void> {
        entry.text = kFailedPrefix + failureMessage(failure);
        entry.transcriptionStatus = TranscriptionStatus::failed;
        saveEntry(entry);
        NotificationCenter::defaultCenter().post(Notifications::transcriptionCompleted, QVariant::fromValue(entry));
        auto completing = completePipeline(entry, std::nullopt, true, dictation, token);
        co_await std::move(completing);
    };
    if (!model) {
        auto failing = failed(entry, toTranscriptionError(WhisperEngineError::transcriptionFailed));
        co_await std::move(failing);
        co_return;
    }
    auto measuring = measureDuration(*fileUrl);
    const double duration = co_await std::move(measuring);
    if (!self) co_return;
    entry.audioDuration = duration;

    DictationPipeline::Options options;
    options.token = token;
    options.session = m_currentSession;
    options.detectTriggerWords = true;
    options.recordEnhancementFailure = true;
    options.keepTranscriptAtOnce = true;
    options.powerMode = m_powerMode;
    options.save = DictationPipeline::Save::write;
    options.completedStatus = TranscriptionStatus::completed;
    options.isCancelled = [self, token] { return !self || token.isCancelled(); };
    options.onTranscribed = [self, session = options.session] {
        if (self && session && self->m_currentSession == session) self->m_currentSession.reset();
    };
    options.onEnhancing = [self, setOwnState] {
        if (self) setOwnState(RecordingState::enhancing);
    };
    auto running = m_pipeline->run(*fileUrl, *model, entry, options);
    DictationPipeline::Result result = co_await std::move(running);
    if (!self) co_return;

    switch (result.outcome) {
    case DictationPipeline::Outcome::transcriptionFailed: {
        auto failing = failed(result.entry, *result.error);
        co_await std::move(failing);
        co_return;
    }
    case DictationPipeline::Outcome::nothingMeaningful: {
        result.entry.text = QString();
        result.entry.transcriptionStatus = TranscriptionStatus::failed;
        saveEntry(result.entry);
        // Told and dismissed, so that the next press records instead of closing a
        // recorder left open.
        m_toasts.showNotification(QStringLiteral("No speech was recognised"), NotificationType::info, 3.0);
        auto completing = completePipeline(result.entry, std::nullopt, true, dictation, token);
        co_await std::move(completing);
        co_return;
    }
    case DictationPipeline::Outcome::cancelled: {
        auto exiting = cancelledExit(result.entry);
        co_await std::move(exiting);
        co_return;
    }
    case DictationPipeline::Outcome::completed: break;
    }
    // The disk may be full: the text still reaches the cursor, and stays on the
    // clipboard, and the user learns that History will not have it (the recording
    // stays, and the next start files it).
    const bool saved = result.saved || !m_store;
    if (!saved)
        m_toasts.showNotification(
            QStringLiteral("The history entry could not be saved (%1). The text was pasted and stays on the clipboard.")
                .arg(result.saveError),
            NotificationType::error, 6.0);
    // The raw text is pasted all the same; the user learns why it was not rewritten.
    if (result.enhancementFailure)
        m_toasts.showNotification(QStringLiteral("AI enhancement failed: ") + *result.enhancementFailure,
                                  NotificationType::error, 5.0);
    NotificationCenter::defaultCenter().post(Notifications::transcriptionCompleted, QVariant::fromValue(result.entry));
    auto completing = completePipeline(result.entry, result.finalText, saved, dictation, token);
    co_await std::move(completing);
}

QCoro::Task<void> DictationController::completePipeline(Transcription& entry, std::optional<QString> finalText,
                                                        bool saved, quint64 dictation, CancellationToken token) {
    QPointer<DictationController> self(this);
    if (token.isCancelled()) {
        auto releasing = releaseResourcesIfCancelled(dictation, token);
        co_await std::move(releasing);
        co_return;
    }
    if (finalText && entry.transcriptionStatus == TranscriptionStatus::completed) {
        const bool append = m_defaults.boolValue(settings::appendTrailingSpace);
        std::optional<AccessibilityTextReader::CursorContext> context;
        if (append) context = insertion().readCursorContext();
        const CursorPaster::Clipboard after = saved ? CursorPaster::Clipboard::restore : CursorPaster::Clipboard::keep;
        QTimer::singleShot(50, this, [this, append, text = *finalText, context, after] {
            insertTranscript(append, text, context, after);
        });
        // The paste's own preparation runs inside the wait, after the recorder has gone.
        if (after == CursorPaster::Clipboard::restore)
            QTimer::singleShot(0, this, [this] { insertion().preparePaste(); });
    }
    // The recorder closes with its own dictation; a newer one (started after a
    // dismissal) keeps it.
    if (!isCurrentDictation(dictation)) co_return;
    auto dismissing = dismissMiniRecorder();
    co_await std::move(dismissing);
    if (!self) co_return;
    if (isCurrentDictation(dictation)) m_shouldCancelRecording = false;
}

void DictationController::insertTranscript(bool appendTrailingSpace, QString text,
                                           std::optional<AccessibilityTextReader::CursorContext> context,
                                           CursorPaster::Clipboard after) {
    insertion().pasteAtCursor(TextInsertionFormatter::fitForInsertion(text, appendTrailingSpace, context), after);
    const std::optional<ActivePowerMode> mode = m_powerMode->activeConfiguration();
    if (mode && mode->isAutoSendEnabled) QTimer::singleShot(200, this, [this] { insertion().pressReturn(); });
}

InsertionSink& DictationController::insertion() const { return *m_insertion; }

}  // namespace quillsong
