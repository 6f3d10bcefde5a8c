#include "file_transcription/audio_transcription_manager.h"

#include "dictation/dictation_text.h"
#include "dictation/text/transcription_output_filter.h"
#include "dictation/transcription_service_registry.h"
#include "dictation/whisper_state.h"
#include "engines/parakeet_transcription_service.h"
#include "file_transcription/transcript_records.h"
#include "model/store/data_store.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"
#include "platform/paths/app_paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

namespace quillsong {

namespace {
const Log& logger() {
    static const Log log("AudioTranscriptionManager");
    return log;
}
}  // namespace

TranscriptionError FileTranscriptionError::make(Code code) {
    return TranscriptionError(domain, code,
                              code == noModelSelected ? QStringLiteral("No transcription model selected")
                                                      : QStringLiteral("Transcription was cancelled"));
}

QString AudioTranscriptionManager::displayText(ProcessingPhase phase) {
    switch (phase) {
    case ProcessingPhase::idle: return QString();
    case ProcessingPhase::loading: return QStringLiteral("Loading transcription model...");
    case ProcessingPhase::processingAudio: return QStringLiteral("Processing audio file for transcription...");
    case ProcessingPhase::transcribing: return QStringLiteral("Transcribing audio...");
    case ProcessingPhase::enhancing: return QStringLiteral("Enhancing transcription with AI...");
    case ProcessingPhase::completed: return QStringLiteral("Transcription completed!");
    }
    return QString();
}

AudioTranscriptionManager& AudioTranscriptionManager::shared() {
    // Lives as long as the process; never destroyed while a run may still resume.
    static auto* instance = new AudioTranscriptionManager();
    return *instance;
}

AudioTranscriptionManager::AudioTranscriptionManager(QObject* parent) : QObject(parent) {}

AudioTranscriptionManager::~AudioTranscriptionManager() { m_currentToken.cancel(); }

void AudioTranscriptionManager::setErrorMessage(std::optional<QString> message) {
    if (m_errorMessage == message) return;
    m_errorMessage = std::move(message);
    Q_EMIT errorMessageChanged();
}

void AudioTranscriptionManager::setProcessing(bool processing) {
    if (m_isProcessing == processing) return;
    m_isProcessing = processing;
    Q_EMIT isProcessingChanged(processing);
}

void AudioTranscriptionManager::setPhase(ProcessingPhase phase) {
    if (m_phase == phase) return;
    m_phase = phase;
    Q_EMIT processingPhaseChanged(phase);
}

void AudioTranscriptionManager::endRun() {
    setProcessing(false);
    setPhase(ProcessingPhase::idle);
}

void AudioTranscriptionManager::handleError(const QString& description) {
    logger().error(QStringLiteral("Transcription error: %1").arg(description));
    setErrorMessage(description);
    endRun();
}

void AudioTranscriptionManager::startProcessing(const QString& filePath, DataStore* store, WhisperState& whisperState) {
    m_currentToken.cancel();  // the run in progress stops at its next step
    m_currentToken = CancellationToken();
    const quint64 generation = ++m_generation;
    setProcessing(true);
    setPhase(ProcessingPhase::loading);
    setErrorMessage(std::nullopt);
    run(filePath, QPointer<DataStore>(store), QPointer<WhisperState>(&whisperState), generation, m_currentToken);
}

QCoro::Task<void> AudioTranscriptionManager::run(QString filePath, QPointer<DataStore> store,
                                                 QPointer<WhisperState> whisperState, quint64 generation,
                                                 CancellationToken token) {
    QPointer<AudioTranscriptionManager> self(this);
    struct Finished {
        QPointer<AudioTranscriptionManager> self;
        ~Finished() {
            if (self) Q_EMIT self->runFinished();
        }
    } finished{self};

    if (!whisperState || !whisperState->currentTranscriptionModel()) {
        handleError(FileTranscriptionError::make(FileTranscriptionError::noModelSelected).localizedDescription());
        co_return;
    }
    const TranscriptionModel model = *whisperState->currentTranscriptionModel();

    // The run's own engines; Parakeet's models are released whenever the run ends.
    auto registry =
        std::make_unique<TranscriptionServiceRegistry>(whisperState.data(), whisperState->modelsDirectory());
    struct Release {
        TranscriptionServiceRegistry* registry;
        ~Release() { registry->parakeetTranscriptionService().cleanup(); }
    } release{registry.get()};

    // A run that a newer one replaced touches no published state; the copy it made
    // belongs to no entry and goes.
    std::optional<QString> orphanCopy;
    auto stopped = [&] {
        if (self && isCurrent(generation) && !token.isCancelled()) return false;
        if (orphanCopy) QFile::remove(*orphanCopy);
        logger().notice(QStringLiteral("File transcription cancelled"));
        return true;
    };

    setPhase(ProcessingPhase::processingAudio);
    const QString folder = AppPaths::recordingsDir();
    if (!QDir().mkpath(folder)) {
        handleError(QStringLiteral("Could not create the folder %1").arg(folder));
        co_return;
    }
    const QString fileName =
        QStringLiteral("transcribed_") + canonicalUuidText(QUuid::createUuid()) + QStringLiteral(".wav");
    const QString copy = QDir(folder).filePath(fileName);
    // Converted straight into the copy: memory stays bounded whatever the file's length.
    qint64 frames = 0;
    std::optional<QString> failure;
    try {
        auto converting = m_audioProcessor.convertToWav(filePath, copy, token);
        frames = co_await std::move(converting);
        orphanCopy = copy;
    } catch (const TranscriptionError& e) {
        failure = e.localizedDescription();
    }
    if (stopped()) co_return;
    if (failure) {
        handleError(*failure);
        co_return;
    }

    QFuture<std::optional<double>> measuring =
        runInPool([filePath] { return AudioProcessor::mediaDuration(filePath); });
    const std::optional<double> sourceDuration = co_await measuring;
    if (stopped()) co_return;
    // A stream that tells no duration: the length of what was decoded.
    const double audioDuration = sourceDuration.value_or(double(frames) / 16000.0);

    setPhase(ProcessingPhase::transcribing);
    QElapsedTimer clock;
    clock.start();
    QString raw;
    try {
        auto transcribing = registry->transcribe(copy, model, token);
        raw = co_await std::move(transcribing);
    } catch (const TranscriptionError& e) {
        failure = e.localizedDescription();
    }
    if (stopped()) co_return;
    if (failure) {
        handleError(*failure);
        orphanCopy.reset();
        co_return;
    }
    const double transcriptionDuration = double(clock.elapsed()) / 1000.0;

    const QString filtered = TranscriptionOutputFilter::filterTranscription(raw).trimmed();
    if (!hasLetterOrDigit(filtered)) {
        logger().notice(QStringLiteral("📝 Discarding empty/meaningless transcription"));
        endRun();
        co_return;
    }
    orphanCopy.reset();  // from here on the copy stays, whatever happens

    TranscriptBasis basis;
    basis.audioDuration = audioDuration;
    basis.audioFileName = fileName;
    basis.model = model;
    basis.transcriptionDuration = transcriptionDuration;
    basis.powerMode = whisperState ? whisperState->powerMode().activeConfiguration() : std::nullopt;
    basis.text = processTranscript(filtered, store ? store->wordReplacements(true) : QList<WordReplacement>{});

    DictationEnhancement* enhancement = whisperState ? whisperState->enhancementService() : nullptr;
    const bool enhances = enhancement && enhancement->isEnhancementEnabled() && enhancement->isConfigured();
    std::optional<EnhancementResult> enhanced;
    if (enhances) {
        setPhase(ProcessingPhase::enhancing);
        auto enhancing = tryEnhancement(enhancement, basis.text, token);
        enhanced = co_await std::move(enhancing);
        if (stopped()) co_return;
        if (!whisperState) enhancement = nullptr;  // its owner went away meanwhile
    }

    const SavedTranscript saved = saveTranscript(store, basis, enhances ? enhancement : nullptr, enhanced);
    if (!saved.saved) {
        handleError(saved.saveError);
        co_return;
    }
    NotificationCenter::defaultCenter().post(Notifications::transcriptionCreated, QVariant::fromValue(saved.record));
    if (!self) co_return;
    NotificationCenter::defaultCenter().post(Notifications::transcriptionCompleted, QVariant::fromValue(saved.record));
    if (!self || !isCurrent(generation)) co_return;
    m_currentTranscription = saved.record;
    Q_EMIT currentTranscriptionChanged();
    setPhase(ProcessingPhase::completed);
    auto holding = sleepFor(m_completedHoldMs, token);
    co_await std::move(holding);
    if (self && isCurrent(generation)) endRun();
}

}  // namespace quillsong
