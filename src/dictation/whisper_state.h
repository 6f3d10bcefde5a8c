#pragma once
#include "dictation/recording_state.h"
#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

#include "dictation/dictation_seams.h"
#include "dictation/prompt_detection_service.h"
#include "model/catalog/transcription_model.h"
#include "model/records/transcription.h"
#include "platform/async/cancellation.h"

class QNetworkAccessManager;

namespace quillsong {

class WhisperContext;
class WhisperPrompt;
class TranscriptionServiceRegistry;
class TranscriptionSession;
class RecorderOverlay;
class DataStore;
class ReplacementRules;
namespace audio {
class Recorder;
}

// One local whisper model file in the models folder.
struct WhisperModel {
    QUuid id = QUuid::createUuid();
    QString name;                             // file name without ".bin"
    QString url;                              // absolute path of the file
    std::optional<QString> coreMLEncoderURL;  // never set on Linux (no Core ML encoders)
};

QString toText(RecordingState state);

// The dictation controller: runs one dictation from the toggle to the saved history
// entry and the pasted text (recording, session, pipeline, overlay), and manages the
// local models. Main thread only; every field change is announced by a signal.
class WhisperState : public QObject {
    Q_OBJECT
public:
    // Folders come from AppPaths (XDG data home). Every save goes to `store` (none:
    // nothing is saved); `enhancementService` may be none (enhancement off).
    explicit WhisperState(DataStore* store = nullptr, DictationEnhancement* enhancementService = nullptr,
                          QObject* parent = nullptr);
    ~WhisperState() override;

    // --- start-up wiring ---------------------------------------------------------------
    // The mini and notch overlays (either may be none); the controller owns them.
    void setRecorderOverlays(std::unique_ptr<RecorderOverlay> mini, std::unique_ptr<RecorderOverlay> notch);
    void setPowerMode(DictationPowerMode* powerMode);  // none: no Power Mode
    void setInsertionSink(InsertionSink* sink);        // none: the cursor paster
    DictationEnhancement* enhancementService() const { return m_enhancementService; }
    DictationPowerMode& powerMode() const { return *m_powerMode; }
    audio::Recorder& recorder() const { return *m_recorder; }
    DataStore* modelContext() const { return m_store; }

    // --- dictation -----------------------------------------------------------------------
    // Starts a recording (returns once the start task runs) or, while recording, stops
    // it and runs the pipeline to the end.
    QCoro::Task<void> toggleRecord(std::optional<QUuid> powerModeId = std::nullopt);
    // The pipeline for the pending entry of a stopped recording.
    QCoro::Task<void> transcribeAudio(Transcription transcription);
    void insertTranscript(bool appendTrailingSpace, QString text,
                          std::optional<AccessibilityTextReader::CursorContext> context);

    QCoro::Task<void> toggleMiniRecorder(std::optional<QUuid> powerModeId = std::nullopt);
    QCoro::Task<void> dismissMiniRecorder();
    QCoro::Task<void> cancelRecording();
    QCoro::Task<void> resetRecordingStateOnLaunch();
    void showRecorderPanel();
    void hideRecorderPanels();
    void handleToggleMiniRecorder();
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
    bool isModelLoaded() const { return m_isModelLoaded; }
    bool isModelLoading() const { return m_isModelLoading; }
    const std::optional<WhisperModel>& loadedLocalModel() const { return m_loadedLocalModel; }
    const std::optional<TranscriptionModel>& currentTranscriptionModel() const { return m_currentTranscriptionModel; }
    const QList<WhisperModel>& availableModels() const { return m_availableModels; }
    const QList<TranscriptionModel>& allAvailableModels() const { return m_allAvailableModels; }
    std::shared_ptr<WhisperContext> whisperContext() const { return m_whisperContext; }
    const std::optional<QString>& recordedFile() const { return m_recordedFile; }
    void setRecordedFile(std::optional<QString> file) { m_recordedFile = std::move(file); }
    const QMap<QString, double>& downloadProgress() const { return m_downloadProgress; }
    const QMap<QString, bool>& parakeetDownloadStates() const { return m_parakeetDownloadStates; }
    WhisperPrompt& whisperPrompt() const { return *m_whisperPrompt; }
    TranscriptionServiceRegistry& serviceRegistry() const { return *m_serviceRegistry; }
    QString modelsDirectory() const { return m_modelsDirectory; }
    QString recordingsDirectory() const { return m_recordingsDirectory; }

    // --- models folder ---------------------------------------------------------------
    void createModelsDirectory();
    void createRecordingsDirectory();
    void loadAvailableModels();

    // --- local model files -----------------------------------------------------------
    void importLocalModel(const QString& filePath);
    void deleteModel(const WhisperModel& model);
    // Loads `model` into the controller's context. A context that already holds this
    // model is kept; one holding another model is released first. Throws
    // TranscriptionError (modelLoadFailed).
    QCoro::Task<void> loadModel(WhisperModel model);
    QCoro::Task<void> cleanupModelResources();

    // --- downloads ---------------------------------------------------------------------
    // Downloads a catalogue model into the models folder with progress under
    // name + "_main"; failures end silently with the progress cleared.
    QCoro::Task<void> downloadModel(LocalModel model, CancellationToken token = {});
    void clearDownloadProgress(const LocalModel& model);
    // Download progress of a model as the views show it (0..1).
    double totalDownloadProgress(const QString& modelName) const;

    // --- selection ---------------------------------------------------------------------
    void setDefaultTranscriptionModel(const TranscriptionModel& model);
    void refreshAllAvailableModels();
    void loadCurrentTranscriptionModel();
    // Checks the current local model's file (once per file) and drops the selection,
    // with a message, when no loader can take it.
    void setAsideUnusableCurrentModel();
    QCoro::Task<void> releaseWhisperContext();

    // --- Parakeet model files --------------------------------------------------------
    bool isParakeetModelDownloaded(const QString& modelName) const;
    QCoro::Task<void> downloadParakeetModel(ParakeetModel model, CancellationToken token = {});
    void deleteParakeetModel(const ParakeetModel& model);
    // The model's folder when it exists (for "show in file manager").
    std::optional<QString> parakeetModelFolder(const ParakeetModel& model) const;
    void showParakeetModelInFinder(const ParakeetModel& model) const;

    void handlePromptChange();
    void logModelFileError(const QString& context, const QString& error) const;

    QNetworkAccessManager& network() const { return *m_network; }

Q_SIGNALS:
    void recordingStateChanged();
    void modelLoadStateChanged();  // isModelLoaded, isModelLoading, loadedLocalModel
    void currentTranscriptionModelChanged();
    void availableModelsChanged();
    void allAvailableModelsChanged();
    void downloadProgressChanged();
    void parakeetDownloadStatesChanged();
    void miniRecorderVisibilityChanged(bool visible);
    void recorderTypeChanged();
    void partialTranscriptChanged();
    // A start task, the background preparation or a pipeline run has ended (tests
    // and the overlays wait on these).
    void startTaskFinished();
    void preparationFinished();
    void pipelineFinished();

private:
    void setProgress(const QString& key, std::optional<double> value);
    void setModelLoaded(bool loaded);
    void setModelLoading(bool loading);
    void setLoadedLocalModel(std::optional<WhisperModel> model);
    void setCurrentModel(std::optional<TranscriptionModel> model);
    QList<TranscriptionModel> catalogueAndCustomModels() const;

    QCoro::Task<void> runStartTask(std::optional<QUuid> powerModeId, CancellationToken token, quint64 generation);
    QCoro::Task<void> runBackgroundPreparation();
    QCoro::Task<void> handleStartFailure(QString description);
    void abandonStart(const QString& file, quint64 generation);
    QCoro::Task<void> runStopBranch();
    QCoro::Task<void> completePipeline(Transcription& entry, std::optional<QString> finalText,
                                       std::optional<PromptDetectionService::PromptDetectionResult> detection);
    void releaseResourcesIfCancelled();
    void restoreTriggerSettings(std::optional<PromptDetectionService::PromptDetectionResult>& detection);
    void handleRecordingFailure(const QString& description);
    void saveEntry(Transcription& entry);
    void recordEnhancementFailure(Transcription& entry, const QString& failure);
    void setPartialTranscript(const QString& text);
    void updateRecorderPanelVisibility();
    RecorderOverlay* overlayFor(const QString& type) const;
    InsertionSink& insertion() const;

    RecordingState m_recordingState = RecordingState::idle;
    bool m_isModelLoaded = false;
    std::optional<WhisperModel> m_loadedLocalModel;
    std::optional<TranscriptionModel> m_currentTranscriptionModel;
    bool m_isModelLoading = false;
    QList<WhisperModel> m_availableModels;
    QList<TranscriptionModel> m_allAvailableModels;
    std::shared_ptr<WhisperContext> m_whisperContext;
    std::optional<QString> m_recordedFile;
    WhisperPrompt* m_whisperPrompt = nullptr;
    std::unique_ptr<TranscriptionServiceRegistry> m_serviceRegistry;
    QString m_modelsDirectory;
    QString m_recordingsDirectory;
    QMap<QString, double> m_downloadProgress;
    QMap<QString, bool> m_parakeetDownloadStates;
    QNetworkAccessManager* m_network = nullptr;

    DataStore* m_store = nullptr;
    std::unique_ptr<ReplacementRules> m_replacementRules;
    DictationEnhancement* m_enhancementService = nullptr;
    PromptDetectionService m_promptDetectionService;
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
