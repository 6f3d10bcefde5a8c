#include "file_transcription/audio_transcription_service.h"

#include "dictation/dictation_pipeline.h"
#include "dictation/transcription_service_registry.h"
#include "dictation/dictation_controller.h"
#include "file_transcription/audio_processor.h"
#include "model/store/data_store.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"
#include "platform/paths/app_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quillsong {

namespace {
const Log& audioTranscriptionServiceLog() {
    static const Log log("AudioTranscriptionService");
    return log;
}
}  // namespace

const QString AudioTranscriptionService::errorDomain = QStringLiteral("AudioTranscriptionService");

TranscriptionError AudioTranscriptionService::error(TranscriptionErrorCode code) {
    QString text;
    switch (code) {
    case TranscriptionErrorCode::noAudioFile: text = QStringLiteral("The audio file was not found"); break;
    case TranscriptionErrorCode::transcriptionFailed: text = QStringLiteral("The transcription failed"); break;
    case TranscriptionErrorCode::modelNotLoaded: text = QStringLiteral("The transcription model is not loaded"); break;
    case TranscriptionErrorCode::invalidAudioFormat: text = QStringLiteral("The audio format is invalid"); break;
    case TranscriptionErrorCode::emptyTranscription: text = QStringLiteral("The transcription is empty"); break;
    }
    return TranscriptionError(errorDomain, int(code), text);
}

AudioTranscriptionService::AudioTranscriptionService(DataStore* store, DictationController& dictationController,
                                                     QObject* parent)
    : QObject(parent),
      m_store(store),
      m_dictationController(&dictationController),
      m_serviceRegistry(std::make_unique<TranscriptionServiceRegistry>(
          dictationController.defaults(), dictationController.keys(), &dictationController.models(),
          dictationController.modelContext())),
      m_pipeline(
          std::make_unique<DictationPipeline>(*m_serviceRegistry, store, dictationController.enhancementService())) {}

AudioTranscriptionService::~AudioTranscriptionService() = default;

void AudioTranscriptionService::setTranscribing(bool transcribing) {
    if (m_isTranscribing == transcribing) return;
    m_isTranscribing = transcribing;
    Q_EMIT isTranscribingChanged(transcribing);
}

void AudioTranscriptionService::fail(const TranscriptionError& error) {
    audioTranscriptionServiceLog().error(
        QStringLiteral("❌ Transcription failed: %1").arg(error.localizedDescription()));
    m_currentError = TranscriptionErrorCode::transcriptionFailed;
    setTranscribing(false);
    throw error;
}

QCoro::Task<Transcription> AudioTranscriptionService::retranscribeAudio(QString audioPath, TranscriptionModel model) {
    if (!QFileInfo(audioPath).isFile()) throw error(TranscriptionErrorCode::noAudioFile);
    QPointer<AudioTranscriptionService> self(this);
    setTranscribing(true);

    Transcription entry;
    entry.transcriptionStatus = TranscriptionStatus::pending;
    DictationPipeline::Options options;
    options.detectTriggerWords = true;  // trigger words switch enhancement on for this run only
    options.powerMode = m_dictationController ? &m_dictationController->powerMode() : nullptr;
    options.save = DictationPipeline::Save::none;  // the copy of the recording comes first
    options.completedStatus = TranscriptionStatus::completed;
    options.isCancelled = [self] { return !self; };
    auto running = m_pipeline->run(audioPath, model, entry, options);
    DictationPipeline::Result result = co_await std::move(running);
    if (!self) throw TranscriptionError::cancelled();
    switch (result.outcome) {
    case DictationPipeline::Outcome::transcriptionFailed: fail(*result.error);
    case DictationPipeline::Outcome::nothingMeaningful: fail(error(TranscriptionErrorCode::emptyTranscription));
    case DictationPipeline::Outcome::cancelled: throw TranscriptionError::cancelled();
    case DictationPipeline::Outcome::completed: break;
    }
    entry = result.entry;

    QFuture<std::optional<double>> measuring =
        runInPool([audioPath] { return AudioProcessor::mediaDuration(audioPath); });
    const std::optional<double> duration = co_await measuring;
    if (!self) throw TranscriptionError::cancelled();
    if (!duration) fail(TranscriptionError::fileError(QStringLiteral("The recording's duration could not be read")));
    entry.audioDuration = *duration;

    entry.audioFileName =
        QStringLiteral("retranscribed_") + canonicalUuidText(QUuid::createUuid()) + QStringLiteral(".wav");
    const QString copy = QDir(AppPaths::recordingsDir()).filePath(*entry.audioFileName);
    if (QFile source(audioPath); !source.copy(copy)) {
        audioTranscriptionServiceLog().error(
            QStringLiteral("❌ Failed to create permanent copy of audio: %1").arg(source.errorString()));
        fail(TranscriptionError::fileError(
            QStringLiteral("The recording could not be copied: %1").arg(source.errorString())));
    }

    QString saveError;
    if (!m_pipeline->save(entry, result.variation, &saveError)) {
        // Nothing refers to the copy: it goes, and the failure is the caller's to show.
        QFile::remove(copy);
        fail(TranscriptionError::fileError(QStringLiteral("The transcription could not be saved: %1").arg(saveError)));
    }
    if (result.enhanced)
        NotificationCenter::defaultCenter().post(Notifications::transcriptionCreated, QVariant::fromValue(entry));
    NotificationCenter::defaultCenter().post(Notifications::transcriptionCompleted, QVariant::fromValue(entry));
    if (self) setTranscribing(false);
    co_return entry;
}

}  // namespace quillsong
