#pragma once
#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

#include "dictation/dictation_seams.h"
#include "model/catalog/transcription_model.h"
#include "model/records/transcription.h"
#include "platform/async/cancellation.h"
#include "transcription/recording_state.h"

#include "platform/notifications/toast_presenter.h"

namespace quillsong {

class LocalModelLibrary;
class TranscriptionServiceRegistry;
class TranscriptionSession;
class RecorderOverlay;
class DataStore;
class DictationPipeline;
class UserDefaults;
class APIKeyManager;
namespace audio {
class Recorder;
struct AudioServices;
}  // namespace audio

// What a dictation controller works with; each outlives the controller.
struct DictationServices {
    UserDefaults& defaults;
    APIKeyManager& keys;
    audio::AudioServices& audio;
    LocalModelLibrary& models;
    // Where the user is told what went wrong (the application's toast window).
    ToastPresenter& toasts = ToastPresenter::logOnly();
};

// The dictation controller: runs one dictation from the toggle to the saved history
// entry and the pasted text (recording, session, pipeline, overlay) with the current
// model of `models`. Main thread only; every field change is announced by a signal.
class DictationController : public QObject {
    Q_OBJECT
public:
    // The recordings folder comes from AppPaths (XDG data home). Every save goes to
    // `store` (none: nothing is saved); `enhancementService` may be none (enhancement
    // off).
    explicit DictationController(DictationServices services, DataStore* store = nullptr,
                                 DictationEnhancement* enhancementService = nullptr, QObject* parent = nullptr);
    ~DictationController() override;

    // --- start-up wiring ---------------------------------------------------------------
    // The mini and notch overlays (either may be none); the controller owns them.
    void setRecorderOverlays(std::unique_ptr<RecorderOverlay> mini, std::unique_ptr<RecorderOverlay> notch);
    void setPowerMode(DictationPowerMode* powerMode);  // none: no Power Mode
    void setInsertionSink(InsertionSink* sink);        // none: the cursor paster
    DictationEnhancement* enhancementService() const { return m_enhancementService; }
    DictationPowerMode& powerMode() const { return *m_powerMode; }
    audio::Recorder& recorder() const { return *m_recorder; }
    DataStore* modelContext() const { return m_store; }
    LocalModelLibrary& models() const { return m_models; }
    UserDefaults& defaults() const { return m_defaults; }
    APIKeyManager& keys() const { return m_keys; }
    ToastPresenter& toasts() const { return m_toasts; }
    audio::AudioServices& audio() const { return m_audio; }

    // --- dictation -----------------------------------------------------------------------
    // Starts a recording (returns once the start task runs) or, while recording, stops
    // it and runs the pipeline to the end.
    QCoro::Task<void> toggleRecord(std::optional<QUuid> powerModeId = std::nullopt);
    // The pipeline for the pending entry of a stopped recording (DictationPipeline, then
    // the paste).
    QCoro::Task<void> transcribeAudio(Transcription transcription);
    void insertTranscript(bool appendTrailingSpace, QString text,
                          std::optional<AccessibilityTextReader::CursorContext> context,
                          CursorPaster::Clipboard after = CursorPaster::Clipboard::restore);

    QCoro::Task<void> toggleMiniRecorder(std::optional<QUuid> powerModeId = std::nullopt);
    QCoro::Task<void> dismissMiniRecorder();
    QCoro::Task<void> cancelRecording();
    QCoro::Task<void> resetRecordingStateOnLaunch();
    void showRecorderPanel();
    void hideRecorderPanels();
    void handleToggleMiniRecorder();
    // Queued behind any toggle posted before it, so a release judges the press's result.
    void handleHeldKeyReleased();
    void handleDismissMiniRecorder();

    bool isMiniRecorderVisible() const { return m_isMiniRecorderVisible; }
    void setMiniRecorderVisible(bool visible);
    QString recorderType() const { return m_recorderType; }
    void setRecorderType(const QString& type);
    bool shouldCancelRecording() const { return m_shouldCancelRecording; }
    QString partialTranscript() const { return m_partialTranscript; }
    const std::optional<QString>& miniRecorderError() const { return m_miniRecorderError; }
    std::shared_ptr<TranscriptionSession> currentSession() const { return m_currentSession; }
    // True while a start task runs (from toggleRecord's start branch to its end).
    bool isStarting() const { return m_startsInFlight > 0; }

    // --- fields --------------------------------------------------------------------
    RecordingState recordingState() const { return m_recordingState; }
    void setRecordingState(RecordingState state);
    const std::optional<QString>& recordedFile() const { return m_recordedFile; }
    void setRecordedFile(std::optional<QString> file) { m_recordedFile = std::move(file); }
    TranscriptionServiceRegistry& serviceRegistry() const { return *m_serviceRegistry; }
    QString recordingsDirectory() const { return m_recordingsDirectory; }
    // The file names of the recordings this process has started (the start-up
    // recovery leaves them alone).
    const QSet<QString>& recordingsOfThisRun() const { return m_recordingsOfThisRun; }

    void createRecordingsDirectory();
    // Frees the loaded models: the shared whisper context and the Parakeet weights.
    QCoro::Task<void> cleanupModelResources();
    // Frees the shared whisper context and forgets the recorded file.
    QCoro::Task<void> releaseWhisperContext();

Q_SIGNALS:
    void recordingStateChanged();
    void miniRecorderVisibilityChanged(bool visible);
    void recorderTypeChanged();
    void partialTranscriptChanged();
    // A start task, the background preparation or a pipeline run has ended (tests
    // and the overlays wait on these).
    void startTaskFinished();
    void preparationFinished();
    void pipelineFinished();

private:
    // Marks the dictation cancelled and ends its start and its transcription work.
    void cancelDictationWork();
    QCoro::Task<void> runStartTask(std::optional<QUuid> powerModeId, CancellationToken token, quint64 generation);
    QCoro::Task<void> runBackgroundPreparation();
    QCoro::Task<void> handleStartFailure(QString description);
    void abandonStart(const QString& file, quint64 generation);
    QCoro::Task<void> runStopBranch();
    QCoro::Task<void> transcribeRecording(Transcription entry, quint64 dictation, CancellationToken token);
    // `saved`: the entry is in the history; otherwise the pasted text stays on the clipboard.
    QCoro::Task<void> completePipeline(Transcription& entry, std::optional<QString> finalText, bool saved,
                                       quint64 dictation, CancellationToken token);
    QCoro::Task<void> releaseResourcesIfCancelled(quint64 dictation, CancellationToken token);
    // Each start begins a new dictation; what an older one does later leaves the new
    // one's recorder, file, session and state alone.
    bool isCurrentDictation(quint64 dictation) const { return dictation == m_startGeneration; }
    void handleRecordingFailure(const QString& description);
    void saveEntry(Transcription& entry);
    void setPartialTranscript(const QString& text);
    void updateRecorderPanelVisibility();
    RecorderOverlay* overlayFor(const QString& type) const;
    InsertionSink& insertion() const;

    UserDefaults& m_defaults;
    APIKeyManager& m_keys;
    ToastPresenter& m_toasts;
    audio::AudioServices& m_audio;
    LocalModelLibrary& m_models;
    RecordingState m_recordingState = RecordingState::idle;
    std::optional<QString> m_recordedFile;
    std::unique_ptr<TranscriptionServiceRegistry> m_serviceRegistry;
    QString m_recordingsDirectory;
    QSet<QString> m_recordingsOfThisRun;

    DataStore* m_store = nullptr;
    DictationEnhancement* m_enhancementService = nullptr;
    std::unique_ptr<DictationPipeline> m_pipeline;
    audio::Recorder* m_recorder = nullptr;
    NoPowerMode m_noPowerMode;
    DictationPowerMode* m_powerMode = &m_noPowerMode;
    std::unique_ptr<InsertionSink> m_cursorSink;
    InsertionSink* m_insertion = nullptr;
    std::unique_ptr<RecorderOverlay> m_miniWindowManager;
    std::unique_ptr<RecorderOverlay> m_notchWindowManager;
    bool m_isMiniRecorderVisible = false;
    QString m_recorderType;
    bool m_shouldCancelRecording = false;
    QString m_partialTranscript;
    std::optional<QString> m_miniRecorderError;
    std::shared_ptr<TranscriptionSession> m_currentSession;
    // Cancelled by a cancel or dismissal: ends a start task that is still awaiting.
    CancellationToken m_startToken;
    // Cancelled by a cancel: aborts the engine and the enhancement of this dictation.
    CancellationToken m_dictationToken;
    quint64 m_startGeneration = 0;
    int m_startsInFlight = 0;
};

}  // namespace quillsong
