#include "file_transcription/audio_transcription_service.h"

#include "dictation/dictation_text.h"
#include "dictation/text/transcription_output_filter.h"
#include "dictation/transcription_service_registry.h"
#include "dictation/dictation_controller.h"
#include "file_transcription/audio_processor.h"
#include "file_transcription/transcript_records.h"
#include "model/store/data_store.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"
#include "platform/paths/app_paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

namespace quillsong {

namespace {
const Log& logger() {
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

AudioTranscriptionService::AudioTranscriptionService(DataStore* store, DictationController& dictationController, QObject* parent)
    : QObject(parent),
      m_store(store),
      m_dictationController(&dictationController),
      m_serviceRegistry(std::make_unique<TranscriptionServiceRegistry>(&dictationController.models(), dictationController.modelContext())) {
}

AudioTranscriptionService::~AudioTranscriptionService() = default;

void AudioTranscriptionService::setTranscribing(bool transcribing) {
    if (m_isTranscribing == transcribing) return;
    m_isTranscribing = transcribing;
    Q_EMIT isTranscribingChanged(transcribing);
}

void AudioTranscriptionService::fail(const TranscriptionError& error) {
    logger().error(QStringLiteral("❌ Transcription failed: %1").arg(error.localizedDescription()));
    m_currentError = TranscriptionErrorCode::transcriptionFailed;
    setTranscribing(false);
    throw error;
}

QCoro::Task<Transcription> AudioTranscriptionService::retranscribeAudio(QString audioPath, TranscriptionModel model) {
    if (!QFileInfo(audioPath).isFile()) throw error(TranscriptionErrorCode::noAudioFile);
    QPointer<AudioTranscriptionService> self(this);
    setTranscribing(true);

    QElapsedTimer clock;
    clock.start();
    QString raw;
    std::optional<TranscriptionError> failure;
    try {
        auto transcribing = m_serviceRegistry->transcribe(audioPath, model);
        raw = co_await std::move(transcribing);
    } catch (const TranscriptionError& e) {
        failure = e;
    }
    if (!self) throw TranscriptionError::cancelled();
    if (failure) fail(*failure);
    const double transcriptionDuration = double(clock.elapsed()) / 1000.0;

    const QString filtered = TranscriptionOutputFilter::filterTranscription(raw).trimmed();
    if (!hasLetterOrDigit(filtered)) {
        logger().notice(QStringLiteral("📝 Discarding empty/meaningless transcription"));
        fail(error(TranscriptionErrorCode::emptyTranscription));
    }
    TranscriptBasis basis;
    basis.model = model;
    basis.transcriptionDuration = transcriptionDuration;
    basis.powerMode = m_dictationController ? m_dictationController->powerMode().activeConfiguration() : std::nullopt;
    basis.text = processTranscript(filtered, m_store ? m_store->wordReplacements(true) : QList<WordReplacement>{});
    logger().notice(QStringLiteral("✅ Word replacements applied"));

    QFuture<std::optional<double>> measuring =
        runInPool([audioPath] { return AudioProcessor::mediaDuration(audioPath); });
    const std::optional<double> duration = co_await measuring;
    if (!self) throw TranscriptionError::cancelled();
    if (!duration) fail(TranscriptionError::fileError(QStringLiteral("The recording's duration could not be read")));
    basis.audioDuration = *duration;

    basis.audioFileName =
        QStringLiteral("retranscribed_") + canonicalUuidText(QUuid::createUuid()) + QStringLiteral(".wav");
    const QString copy = QDir(AppPaths::recordingsDir()).filePath(basis.audioFileName);
    if (QFile source(audioPath); !source.copy(copy)) {
        logger().error(QStringLiteral("❌ Failed to create permanent copy of audio: %1").arg(source.errorString()));
        fail(TranscriptionError::fileError(
            QStringLiteral("The recording could not be copied: %1").arg(source.errorString())));
    }

    // Trigger words switch enhancement on for this run only.
    DictationEnhancement* enhancement = m_dictationController ? m_dictationController->enhancementService() : nullptr;
    std::optional<PromptDetectionService::PromptDetectionResult> detection;
    if (enhancement && enhancement->isConfigured()) {
        detection = m_promptDetectionService.analyzeText(basis.text, *enhancement);
        m_promptDetectionService.applyDetectionResult(*detection, *enhancement);
        if (detection->shouldEnableAI) {
            auto waiting = sleepFor(50);
            co_await std::move(waiting);
            if (!self) throw TranscriptionError::cancelled();
            if (!m_dictationController) enhancement = nullptr;
        }
    }
    const bool enhances = enhancement && enhancement->isEnhancementEnabled() && enhancement->isConfigured();
    std::optional<EnhancementResult> enhanced;
    if (enhances) {
        auto enhancing = tryEnhancement(enhancement, detection ? detection->processedText : basis.text, {});
        enhanced = co_await std::move(enhancing);
        if (!self) throw TranscriptionError::cancelled();
        if (!m_dictationController) enhancement = nullptr;
    }
    const SavedTranscript saved = saveTranscript(m_store, basis, enhancement, enhanced);
    if (!saved.saved) {
        logger().error(QStringLiteral("❌ Failed to save transcription: %1").arg(saved.saveError));
    } else {
        if (enhances)
            NotificationCenter::defaultCenter().post(Notifications::transcriptionCreated,
                                                     QVariant::fromValue(saved.record));
        NotificationCenter::defaultCenter().post(Notifications::transcriptionCompleted,
                                                 QVariant::fromValue(saved.record));
    }
    if (enhancement && detection && detection->shouldEnableAI)
        m_promptDetectionService.restoreOriginalSettings(*detection, *enhancement);
    if (self) setTranscribing(false);
    co_return saved.record;
}

}  // namespace quillsong
