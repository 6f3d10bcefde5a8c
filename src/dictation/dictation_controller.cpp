// The controller as the outside world drives it: the toggle, cancel and dismissal,
// the launch reset and the recorder overlays.
#include "dictation/dictation_controller.h"

#include "audio/recorder.h"
#include "audio/audio_services.h"
#include "audio/sound_manager.h"
#include "audio/wav_file.h"
#include "dictation/dictation_pipeline.h"
#include "dictation/recorder_overlay.h"
#include "dictation/transcription_service_registry.h"
#include "dictation/transcription_session.h"
#include "engines/local_model_library.h"
#include "engines/parakeet_transcription_service.h"
#include "input/cursor_paster.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"
#include "platform/paths/app_paths.h"
#include "model/settings/settings_keys.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTimer>

namespace quillsong {

namespace {
const Log& dictationControllerLog() {
    static const Log log("DictationController");
    return log;
}
const QString kNotch = QStringLiteral("notch");
}  // namespace

std::optional<AccessibilityTextReader::CursorContext> CursorInsertionSink::readCursorContext() {
    return AccessibilityTextReader::readCursorContext();
}
void CursorInsertionSink::pasteAtCursor(const QString& text, CursorPaster::Clipboard after) {
    CursorPaster::pasteAtCursor(text, m_defaults, after, m_toasts);
}
void CursorInsertionSink::preparePaste() { CursorPaster::preparePaste(m_defaults); }
void CursorInsertionSink::pressReturn() {
    if (AccessibilityTextReader::isAccessibilityAvailable()) CursorPaster::pressReturn(m_defaults);
}

DictationController::DictationController(DictationServices services, DataStore* store,
                                         DictationEnhancement* enhancementService, QObject* parent)
    : QObject(parent),
      m_defaults(services.defaults),
      m_keys(services.keys),
      m_toasts(services.toasts),
      m_audio(services.audio),
      m_models(services.models),
      m_store(store),
      m_enhancementService(enhancementService) {
    m_recorderType = m_defaults.stringValue(settings::recorderType).value_or(QStringLiteral("mini"));
    m_recorder = new audio::Recorder(m_audio, m_defaults, m_toasts, this);
    m_recordingsDirectory = QDir(AppPaths::applicationSupport()).filePath(QStringLiteral("Recordings"));
    m_serviceRegistry = std::make_unique<TranscriptionServiceRegistry>(m_defaults, m_keys, &m_models, m_store);
    m_pipeline = std::make_unique<DictationPipeline>(*m_serviceRegistry, m_store, m_enhancementService);

    connect(m_recorder, &audio::Recorder::recordingFailed, this,
            [this](const QString& description) { handleRecordingFailure(description); });
    connect(&m_models, &LocalModelLibrary::currentModelFileDeleted, this,
            [this] { setRecordingState(RecordingState::idle); });
    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(Notifications::toggleMiniRecorder, this,
                       [this](const Notification&) { handleToggleMiniRecorder(); });
    center.addObserver(Notifications::dismissMiniRecorder, this,
                       [this](const Notification&) { handleDismissMiniRecorder(); });
    setInsertionSink(nullptr);
    createRecordingsDirectory();
}

DictationController::~DictationController() = default;

void DictationController::setRecordingState(RecordingState state) {
    m_recordingState = state;
    Q_EMIT recordingStateChanged();
}

void DictationController::createRecordingsDirectory() {
    if (!QDir().mkpath(m_recordingsDirectory))
        dictationControllerLog().error(QStringLiteral("Error creating recordings directory: %1")
                                           .arg(QStringLiteral("cannot create %1").arg(m_recordingsDirectory)));
}

QCoro::Task<void> DictationController::cleanupModelResources() {
    dictationControllerLog().notice(QStringLiteral("cleanupModelResources: releasing model resources"));
    QPointer<DictationController> self(this);
    auto unloading = m_models.unloadModel();
    co_await std::move(unloading);
    if (!self) co_return;
    m_serviceRegistry->parakeetTranscriptionService().cleanup();
    dictationControllerLog().notice(QStringLiteral("cleanupModelResources: completed"));
}

QCoro::Task<void> DictationController::releaseWhisperContext() {
    QPointer<DictationController> self(this);
    auto releasing = m_models.releaseWhisperContext();
    co_await std::move(releasing);
    if (self) m_recordedFile.reset();
}

// --- wiring --------------------------------------------------------------------------------

void DictationController::setRecorderOverlays(std::unique_ptr<RecorderOverlay> mini,
                                              std::unique_ptr<RecorderOverlay> notch) {
    if (m_miniWindowManager) m_miniWindowManager->hide();
    if (m_notchWindowManager) m_notchWindowManager->hide();
    m_miniWindowManager = std::move(mini);
    m_notchWindowManager = std::move(notch);
    if (RecorderOverlay* overlay = overlayFor(m_recorderType)) overlay->prepareNextShow();
}

void DictationController::setPowerMode(DictationPowerMode* powerMode) {
    m_powerMode = powerMode ? powerMode : &m_noPowerMode;
}

void DictationController::setInsertionSink(InsertionSink* sink) {
    if (!sink) {
        if (!m_cursorSink) m_cursorSink = std::make_unique<CursorInsertionSink>(m_defaults, m_toasts);
        sink = m_cursorSink.get();
    }
    m_insertion = sink;
}

void DictationController::setPartialTranscript(const QString& text) {
    if (m_partialTranscript == text) return;
    m_partialTranscript = text;
    Q_EMIT partialTranscriptChanged();
}

// --- visibility ------------------------------------------------------------------------------

void DictationController::setMiniRecorderVisible(bool visible) {
    const bool changed = m_isMiniRecorderVisible != visible;
    m_isMiniRecorderVisible = visible;
    if (changed) Q_EMIT miniRecorderVisibilityChanged(visible);
    updateRecorderPanelVisibility();
}

void DictationController::updateRecorderPanelVisibility() {
    QTimer::singleShot(0, this, [this] {
        if (m_isMiniRecorderVisible) showRecorderPanel();
        else hideRecorderPanels();
    });
}

void DictationController::setRecorderType(const QString& type) {
    const QString previous = m_recorderType;
    m_recorderType = type;
    if (m_isMiniRecorderVisible) {
        if (RecorderOverlay* old = overlayFor(previous)) old->hide();
        QTimer::singleShot(50, this, [this] { showRecorderPanel(); });
    } else if (RecorderOverlay* overlay = overlayFor(m_recorderType)) {
        overlay->prepareNextShow();
    }
    m_defaults.set(settings::recorderType, type);
    Q_EMIT recorderTypeChanged();
}

RecorderOverlay* DictationController::overlayFor(const QString& type) const {
    return type == kNotch ? m_notchWindowManager.get() : m_miniWindowManager.get();
}

void DictationController::showRecorderPanel() {
    dictationControllerLog().notice(QStringLiteral("📱 Showing %1 recorder").arg(m_recorderType));
    if (RecorderOverlay* overlay = overlayFor(m_recorderType)) overlay->show();
}

void DictationController::hideRecorderPanels() {
    if (RecorderOverlay* overlay = overlayFor(m_recorderType)) overlay->hide();
}

// --- toggle, dismiss, cancel -----------------------------------------------------------------

QCoro::Task<void> DictationController::toggleMiniRecorder(std::optional<QUuid> powerModeId) {
    dictationControllerLog().notice(QStringLiteral("toggleMiniRecorder called – visible=%1, state=%2")
                                        .arg(m_isMiniRecorderVisible ? 1 : 0)
                                        .arg(toText(m_recordingState)));
    if (m_isMiniRecorderVisible) {
        if (m_recordingState == RecordingState::recording) {
            dictationControllerLog().notice(QStringLiteral("toggleMiniRecorder: stopping recording (was recording)"));
            auto toggling = toggleRecord(powerModeId);
            co_await std::move(toggling);
        } else {
            dictationControllerLog().notice(QStringLiteral("toggleMiniRecorder: cancelling (was not recording)"));
            auto cancelling = cancelRecording();
            co_await std::move(cancelling);
        }
        co_return;
    }
    // The application the user is in, before the recorder shows (on some desktops it
    // would be asked too late otherwise, and find the recorder).
    m_powerMode->noteFrontmostApplication();
    m_audio.sounds().playStartSound();
    setMiniRecorderVisible(true);
    auto toggling = toggleRecord(powerModeId);
    co_await std::move(toggling);
}

QCoro::Task<void> DictationController::dismissMiniRecorder() {
    QPointer<DictationController> self(this);
    dictationControllerLog().notice(
        QStringLiteral("dismissMiniRecorder called – state=%1").arg(toText(m_recordingState)));
    if (m_recordingState == RecordingState::busy) {
        dictationControllerLog().notice(QStringLiteral("dismissMiniRecorder: early return, state is busy"));
        co_return;
    }
    const RecordingState remembered = m_recordingState;
    const quint64 dictation = m_startGeneration;
    setRecordingState(RecordingState::busy);
    // A start still awaiting ends itself when it resumes.
    m_startToken.cancel();
    if (m_currentSession) m_currentSession->cancel();
    m_currentSession.reset();
    if (remembered == RecordingState::recording || m_recorder->isRecording()) {
        m_recorder->stopRecording();
        // A recording ended here never becomes a history entry.
        if (remembered == RecordingState::recording && m_recordedFile) {
            QFile::remove(*m_recordedFile);
            m_recordedFile.reset();
        }
    }
    hideRecorderPanels();
    if (m_enhancementService) m_enhancementService->clearCapturedContext();
    setMiniRecorderVisible(false);
    auto cleaning = cleanupModelResources();
    co_await std::move(cleaning);
    if (!self) co_return;
    // A press meanwhile may have started a new dictation: its recording state stays.
    if (isCurrentDictation(dictation) || m_recordingState == RecordingState::busy)
        setRecordingState(RecordingState::idle);
    dictationControllerLog().notice(QStringLiteral("dismissMiniRecorder completed"));
}

void DictationController::cancelDictationWork() {
    m_shouldCancelRecording = true;
    m_startToken.cancel();
    m_dictationToken.cancel();
}

QCoro::Task<void> DictationController::cancelRecording() {
    dictationControllerLog().notice(QStringLiteral("cancelRecording called"));
    m_audio.sounds().playEscSound();
    cancelDictationWork();
    auto dismissing = dismissMiniRecorder();
    co_await std::move(dismissing);
}

QCoro::Task<void> DictationController::resetRecordingStateOnLaunch() {
    dictationControllerLog().notice(QStringLiteral("🔄 Resetting recording state on launch"));
    m_recorder->stopRecording();
    hideRecorderPanels();
    setMiniRecorderVisible(false);
    m_shouldCancelRecording = false;
    m_miniRecorderError.reset();
    setRecordingState(RecordingState::idle);
    // Recordings cut short by a crash get a valid header again.
    audio::repairInterruptedRecordings(m_recordingsDirectory);
    auto cleaning = cleanupModelResources();
    co_await std::move(cleaning);
}

void DictationController::handleToggleMiniRecorder() {
    dictationControllerLog().notice(
        QStringLiteral("handleToggleMiniRecorder: .toggleMiniRecorder notification received"));
    QTimer::singleShot(0, this, [this] { toggleMiniRecorder(); });
}

void DictationController::handleHeldKeyReleased() {
    QTimer::singleShot(0, this, [this] {
        if (!m_isMiniRecorderVisible) {
            dictationControllerLog().notice(
                QStringLiteral("handleHeldKeyReleased: recorder already closed, nothing to stop"));
            return;
        }
        toggleMiniRecorder();
    });
}

void DictationController::handleDismissMiniRecorder() {
    dictationControllerLog().notice(
        QStringLiteral("handleDismissMiniRecorder: .dismissMiniRecorder notification received"));
    QTimer::singleShot(0, this, [this] {
        // Dismissed from outside while the recording is transcribed or enhanced: the
        // request ends and the entry settles as a cancel leaves it.
        if (m_recordingState == RecordingState::transcribing || m_recordingState == RecordingState::enhancing)
            cancelDictationWork();
        dismissMiniRecorder();
    });
}

}  // namespace quillsong
