#include "file_transcription/audio_transcription_manager.h"

#include "dictation/dictation_pipeline.h"
#include "dictation/transcription_service_registry.h"
#include "dictation/dictation_controller.h"
#include "engines/local_model_library.h"
#include "engines/parakeet_transcription_service.h"
#include "model/store/data_store.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"
#include "platform/paths/app_paths.h"

#include <QDir>
#include <QFile>

namespace quillsong {

namespace {
const Log& audioTranscriptionManagerLog() {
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
    audioTranscriptionManagerLog().error(QStringLiteral("Transcription error: %1").arg(description));
    setErrorMessage(description);
    endRun();
}

void AudioTranscriptionManager::cancelProcessing() {
    if (!m_isProcessing) return;
    m_currentToken.cancel();
    ++m_generation;  // the run sees it was replaced and touches nothing more
    audioTranscriptionManagerLog().notice(QStringLiteral("File transcription cancelled by the user"));
    endRun();
}

void AudioTranscriptionManager::clearResult() {
    if (!m_currentTranscription) return;
    m_currentTranscription.reset();
    Q_EMIT currentTranscriptionChanged();
}

void AudioTranscriptionManager::startProcessing(const QString& filePath, DataStore* store,
                                                DictationController& dictationController) {
    m_currentToken.cancel();  // the run in progress stops at its next step
    m_currentToken = CancellationToken();
    const quint64 generation = ++m_generation;
    setProcessing(true);
    setPhase(ProcessingPhase::loading);
    setErrorMessage(std::nullopt);
    clearResult();  // an error of this file never shows under the previous file's text
    run(filePath, QPointer<DataStore>(store), QPointer<DictationController>(&dictationController), generation,
        m_currentToken);
}

QCoro::Task<void> AudioTranscriptionManager::run(QString filePath, QPointer<DataStore> store,
                                                 QPointer<DictationController> dictationController, quint64 generation,
                                                 CancellationToken token) {
    QPointer<AudioTranscriptionManager> self(this);
    struct Finished {
        QPointer<AudioTranscriptionManager> self;
        ~Finished() {
            if (self) Q_EMIT self->runFinished();
        }
    } finished{self};

    if (!dictationController || !dictationController->models().currentTranscriptionModel()) {
        handleError(FileTranscriptionError::make(FileTranscriptionError::noModelSelected).localizedDescription());
        co_return;
    }
    const TranscriptionModel model = *dictationController->models().currentTranscriptionModel();

    // The run's own engines; Parakeet's models are released whenever the run ends.
    auto registry = std::make_unique<TranscriptionServiceRegistry>(
        dictationController->defaults(), dictationController->keys(), &dictationController->models(),
        dictationController->modelContext());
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
        audioTranscriptionManagerLog().notice(QStringLiteral("File transcription cancelled"));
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
    DictationPipeline pipeline(*registry, store.data(),
                               dictationController ? dictationController->enhancementService() : nullptr);
    Transcription entry;
    entry.audioDuration = audioDuration;
    entry.audioFileName = fileName;
    entry.transcriptionStatus = TranscriptionStatus::pending;
    DictationPipeline::Options options;
    options.token = token;
    options.powerMode = dictationController ? &dictationController->powerMode() : nullptr;
    options.save = DictationPipeline::Save::insertNew;
    options.recordEnhancementFailure = true;  // the result and History say why the text was not rewritten
    // Saved as finished: a row left pending is what the next start takes for a killed run.
    options.completedStatus = TranscriptionStatus::completed;
    options.isCancelled = [&] {
        return !self || !isCurrent(generation) || token.isCancelled() || !dictationController;
    };
    options.onEnhancing = [&] { setPhase(ProcessingPhase::enhancing); };
    auto running = pipeline.run(copy, model, entry, options);
    const DictationPipeline::Result result = co_await std::move(running);
    if (result.outcome != DictationPipeline::Outcome::completed && stopped()) co_return;
    if (result.outcome == DictationPipeline::Outcome::transcriptionFailed) {
        handleError(result.error->localizedDescription());
        orphanCopy.reset();
        co_return;
    }
    if (result.outcome == DictationPipeline::Outcome::nothingMeaningful) {
        endRun();
        co_return;
    }
    orphanCopy.reset();  // from here on the copy stays, whatever happens
    if (!result.saved) {
        handleError(result.saveError);
        co_return;
    }
    NotificationCenter::defaultCenter().post(Notifications::transcriptionCreated, QVariant::fromValue(result.entry));
    if (!self) co_return;
    NotificationCenter::defaultCenter().post(Notifications::transcriptionCompleted, QVariant::fromValue(result.entry));
    if (!self || !isCurrent(generation)) co_return;
    m_currentTranscription = result.entry;
    Q_EMIT currentTranscriptionChanged();
    setPhase(ProcessingPhase::completed);
    auto holding = sleepFor(m_completedHoldMs, token);
    co_await std::move(holding);
    if (self && isCurrent(generation)) endRun();
}

}  // namespace quillsong
