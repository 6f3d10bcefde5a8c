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

#include "model/catalog/transcription_model.h"
#include "platform/async/cancellation.h"

class QNetworkAccessManager;

namespace quillsong {

class WhisperContext;
class WhisperPrompt;
class TranscriptionServiceRegistry;

// One local whisper model file in the models folder.
struct WhisperModel {
    QUuid id = QUuid::createUuid();
    QString name;  // file name without ".bin"
    QString url;   // absolute path of the file
    std::optional<QString> coreMLEncoderURL;  // never set on Linux (no Core ML encoders)
};

QString toText(RecordingState state);

enum class ToastKind { error, warning, info, success };
// Shows a toast (title, kind, seconds on screen); injected by the application shell.
using ToastPresenter = std::function<void(const QString&, ToastKind, double)>;

// The dictation controller. Here: its state and the local model operations (model
// files, downloads, loading, selection, Parakeet model files). Main thread only;
// every field change is announced by a signal.
class WhisperState : public QObject {
    Q_OBJECT
public:
    // Folders come from AppPaths (XDG data home).
    explicit WhisperState(QObject* parent = nullptr);
    ~WhisperState() override;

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

    void setToastPresenter(ToastPresenter presenter) { m_toast = std::move(presenter); }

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

private:
    void setProgress(const QString& key, std::optional<double> value);
    void setModelLoaded(bool loaded);
    void setModelLoading(bool loading);
    void setLoadedLocalModel(std::optional<WhisperModel> model);
    void setCurrentModel(std::optional<TranscriptionModel> model);
    void toast(const QString& title, ToastKind kind, double seconds) const;
    QList<TranscriptionModel> catalogueAndCustomModels() const;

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
    ToastPresenter m_toast;
    QNetworkAccessManager* m_network = nullptr;
};

}  // namespace quillsong
