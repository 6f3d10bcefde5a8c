#pragma once
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

#include "engines/model_download.h"
#include "model/catalog/transcription_model.h"
#include "platform/async/cancellation.h"

#include "platform/notifications/toast_presenter.h"

namespace quillsong {

class UserDefaults;
class VADModelManager;
class WhisperContext;
class WhisperModelWarmupCoordinator;
class WhisperPrompt;

// One local whisper model file in the models folder.
struct WhisperModel {
    QUuid id = QUuid::createUuid();
    QString name;                             // file name without ".bin"
    QString url;                              // absolute path of the file
    std::optional<QString> coreMLEncoderURL;  // never set on Linux (no Core ML encoders)
};

// What the library asks of the subsystems above it: the user's custom cloud models and
// the default Power Mode's model. Start-up passes the dictation's sources; an empty
// function stands for "none".
struct ModelSelectionSources {
    std::function<QList<TranscriptionModel>()> customModels;
    std::function<std::optional<QString>()> defaultPowerModeModelName;
    std::function<void(const QString&)> updateDefaultPowerModeModel;
};

// The models the user can dictate with: the whisper files of the models folder (import,
// download, delete), the Parakeet files, the selectable list of every provider's models,
// the current model, and the whisper context of the loaded local model that the
// dictations share. Main thread only; every field change is announced by a signal.
// It keeps its choices in `defaults` (which outlives it) and owns the engines' helpers:
// the prompt, the voice detector's model and the warm-up of new downloads.
class LocalModelLibrary : public QObject {
    Q_OBJECT
public:
    // The models folder comes from AppPaths (XDG data home).
    // Downloads, imports and loads that fail or finish are told through `toasts`.
    // Downloads go over the network (NetworkModelFetcher).
    LocalModelLibrary(UserDefaults& defaults, ModelSelectionSources sources,
                      ToastPresenter& toasts = ToastPresenter::logOnly(), QObject* parent = nullptr);
    // Downloads (the models' and the voice detector's) go through `fetcher`; without one
    // every download fails with a message. A program that only loads and transcribes
    // passes none and so links no network library.
    LocalModelLibrary(std::shared_ptr<ModelFetcher> fetcher, UserDefaults& defaults, ModelSelectionSources sources,
                      ToastPresenter& toasts = ToastPresenter::logOnly(), QObject* parent = nullptr);
    ~LocalModelLibrary() override;

    // --- fields --------------------------------------------------------------------
    bool isModelLoaded() const { return m_isModelLoaded; }
    bool isModelLoading() const { return m_isModelLoading; }
    const std::optional<WhisperModel>& loadedLocalModel() const { return m_loadedLocalModel; }
    const std::optional<TranscriptionModel>& currentTranscriptionModel() const { return m_currentTranscriptionModel; }
    const QList<WhisperModel>& availableModels() const { return m_availableModels; }
    const QList<TranscriptionModel>& allAvailableModels() const { return m_allAvailableModels; }
    std::shared_ptr<WhisperContext> whisperContext() const { return m_whisperContext; }
    const QMap<QString, double>& downloadProgress() const { return m_downloadProgress; }
    const QMap<QString, bool>& parakeetDownloadStates() const { return m_parakeetDownloadStates; }
    WhisperPrompt& whisperPrompt() const { return *m_whisperPrompt; }
    UserDefaults& defaults() const { return m_defaults; }
    VADModelManager& vad() const { return *m_vad; }
    WhisperModelWarmupCoordinator& warmup() const { return *m_warmup; }
    QString modelsDirectory() const { return m_modelsDirectory; }
    // The user's custom cloud models, from the selection sources.
    QList<TranscriptionModel> customModels() const;

    // --- models folder ---------------------------------------------------------------
    void createModelsDirectory();
    void loadAvailableModels();

    // --- local model files -----------------------------------------------------------
    void importLocalModel(const QString& filePath);
    void deleteModel(const WhisperModel& model);
    // Loads `model` into the shared context. A context that already holds this model is
    // kept; one holding another model is released first; a load of the file already
    // under way is awaited. Throws TranscriptionError (modelLoadFailed).
    QCoro::Task<void> loadModel(WhisperModel model);
    // Loads a model file into a context of its own, one load per file at a time: a
    // caller asking for a file that is being loaded awaits that load and gets the same
    // context (none when it failed). When loadModel asked for the file meanwhile, the
    // shared context holds the result before any caller sees it.
    QCoro::Task<std::shared_ptr<WhisperContext>> loadContext(QString modelPath);
    // Drops the shared context (marked unloaded before its model is freed).
    QCoro::Task<void> unloadModel();
    // Frees the shared context's model, then marks it unloaded.
    QCoro::Task<void> releaseWhisperContext();

    // --- downloads ---------------------------------------------------------------------
    // Downloads a catalogue model into the models folder with progress under
    // name + "_main"; a failure clears the progress and is told in the outcome (ok
    // only when the file is in place and listed).
    QCoro::Task<DownloadOutcome> downloadModel(LocalModel model, CancellationToken token = {});
    void clearDownloadProgress(const LocalModel& model);
    // Download progress of a model as the views show it (0..1).
    double totalDownloadProgress(const QString& modelName) const;

    // --- selection ---------------------------------------------------------------------
    // Makes `model` the current model. The user's own choice (`followDefaultMode`) also
    // becomes the default Power Mode's model; applying another mode's model does not.
    void setDefaultTranscriptionModel(const TranscriptionModel& model, bool followDefaultMode = true);
    void refreshAllAvailableModels();
    void loadCurrentTranscriptionModel();
    // Checks the current local model's file (once per file) and drops the selection,
    // with a message, when no loader can take it.
    void setAsideUnusableCurrentModel();

    // --- Parakeet model files --------------------------------------------------------
    bool isParakeetModelDownloaded(const QString& modelName) const;
    QCoro::Task<void> downloadParakeetModel(ParakeetModel model, CancellationToken token = {});
    void deleteParakeetModel(const ParakeetModel& model);
    // The model's folder when it exists (for "show in file manager").
    std::optional<QString> parakeetModelFolder(const ParakeetModel& model) const;
    void showParakeetModelInFinder(const ParakeetModel& model) const;

    void handlePromptChange();
    void logModelFileError(const QString& context, const QString& error) const;

Q_SIGNALS:
    void modelLoadStateChanged();  // isModelLoaded, isModelLoading, loadedLocalModel
    void currentTranscriptionModelChanged();
    void availableModelsChanged();
    void allAvailableModelsChanged();
    void downloadProgressChanged();
    void parakeetDownloadStatesChanged();
    // The current model's file was deleted (the dictation goes back to idle).
    void currentModelFileDeleted();

private:
    void setProgress(const QString& key, std::optional<double> value);
    void setModelLoaded(bool loaded);
    void setModelLoading(bool loading);
    void setLoadedLocalModel(std::optional<WhisperModel> model);
    void setCurrentModel(std::optional<TranscriptionModel> model);
    QList<TranscriptionModel> catalogueAndCustomModels() const;
    // The catalogue and custom models, then the folder's files no catalogue entry names.
    QList<TranscriptionModel> withImportedModels() const;

    UserDefaults& m_defaults;
    ToastPresenter& m_toasts;
    ModelSelectionSources m_sources;
    bool m_isModelLoaded = false;
    std::optional<WhisperModel> m_loadedLocalModel;
    std::optional<TranscriptionModel> m_currentTranscriptionModel;
    bool m_isModelLoading = false;
    QList<WhisperModel> m_availableModels;
    QList<TranscriptionModel> m_allAvailableModels;
    std::shared_ptr<WhisperContext> m_whisperContext;
    struct PendingLoad;
    QHash<QString, std::shared_ptr<PendingLoad>> m_pendingLoads;  // by model file
    std::optional<WhisperModel> m_requestedModel;                 // loadModel's, until the shared context holds it
    WhisperPrompt* m_whisperPrompt = nullptr;
    VADModelManager* m_vad = nullptr;
    WhisperModelWarmupCoordinator* m_warmup = nullptr;
    QString m_modelsDirectory;
    QMap<QString, double> m_downloadProgress;
    QMap<QString, bool> m_parakeetDownloadStates;
    std::shared_ptr<ModelFetcher> m_fetcher;  // none: no downloads
};

}  // namespace quillsong
