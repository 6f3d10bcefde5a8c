#include "engines/local_model_library.h"

#include <QDesktopServices>
#include <QDir>
#include <QPointer>
#include <QFile>
#include <QFileInfo>
#include <QCoroFuture>
#include <QPointer>
#include <QPromise>
#include <QUrl>

#include "engines/model_download.h"
#include "engines/model_file_verifier.h"
#include "engines/model_warmup.h"
#include "engines/parakeet_models.h"
#include "engines/parakeet_transcription_service.h"
#include "engines/vad_model_manager.h"
#include "engines/whisper_context.h"
#include "engines/whisper_prompt.h"
#include "transcription/whisper_engine_error.h"
#include "model/catalog/predefined_models.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"
#include "platform/notifications/toast_presenter.h"
#include "platform/paths/app_paths.h"
#include "model/settings/settings_keys.h"

namespace quillsong {

namespace {
const Log& localModelLibraryLog() {
    static const Log log("LocalModelLibrary");
    return log;
}
const QString kNoDownloads = QStringLiteral("This program downloads no models");

bool isQuantised(const QString& name) {
    return name.contains(QStringLiteral("q5")) || name.contains(QStringLiteral("q8"));
}
QString parakeetFlagKey(const QString& name) { return settings::parakeetModelDownloaded(name); }
}  // namespace

// The constructor with downloads over the network is with the network code
// (model_download.cpp).
LocalModelLibrary::LocalModelLibrary(std::shared_ptr<ModelFetcher> fetcher, UserDefaults& defaults,
                                     ModelSelectionSources sources, ToastPresenter& toasts, QObject* parent)
    : QObject(parent),
      m_defaults(defaults),
      m_toasts(toasts),
      m_sources(std::move(sources)),
      m_fetcher(std::move(fetcher)) {
    m_allAvailableModels = catalogueAndCustomModels();
    m_whisperPrompt = new WhisperPrompt(defaults, this);
    m_vad = new VADModelManager(m_fetcher, defaults, this);
    m_warmup = new WhisperModelWarmupCoordinator(*this);
    m_modelsDirectory = QDir(AppPaths::applicationSupport()).filePath(QStringLiteral("WhisperModels"));
    NotificationCenter::defaultCenter().addObserver(Notifications::promptDidChange, this,
                                                    [this](const Notification&) { handlePromptChange(); });
    createModelsDirectory();
    loadAvailableModels();
    // The stored choice may name an imported file: the folder's models are listed first.
    m_allAvailableModels = withImportedModels();
    loadCurrentTranscriptionModel();
    refreshAllAvailableModels();
}

LocalModelLibrary::~LocalModelLibrary() = default;

// --- field setters -------------------------------------------------------------------

void LocalModelLibrary::setModelLoaded(bool loaded) {
    m_isModelLoaded = loaded;
    Q_EMIT modelLoadStateChanged();
}
void LocalModelLibrary::setModelLoading(bool loading) {
    m_isModelLoading = loading;
    Q_EMIT modelLoadStateChanged();
}
void LocalModelLibrary::setLoadedLocalModel(std::optional<WhisperModel> model) {
    m_loadedLocalModel = std::move(model);
    Q_EMIT modelLoadStateChanged();
}
void LocalModelLibrary::setCurrentModel(std::optional<TranscriptionModel> model) {
    m_currentTranscriptionModel = std::move(model);
    Q_EMIT currentTranscriptionModelChanged();
}
void LocalModelLibrary::setProgress(const QString& key, std::optional<double> value) {
    if (value) m_downloadProgress.insert(key, *value);
    else if (!m_downloadProgress.remove(key)) return;
    Q_EMIT downloadProgressChanged();
}

void LocalModelLibrary::logModelFileError(const QString& context, const QString& error) const {
    localModelLibraryLog().error(QStringLiteral("%1: %2").arg(context, error));
}

QList<TranscriptionModel> LocalModelLibrary::customModels() const {
    return m_sources.customModels ? m_sources.customModels() : QList<TranscriptionModel>();
}

QList<TranscriptionModel> LocalModelLibrary::catalogueAndCustomModels() const {
    return PredefinedModels::models() + customModels();
}

// --- models folder ---------------------------------------------------------------------

void LocalModelLibrary::createModelsDirectory() {
    if (!QDir().mkpath(m_modelsDirectory))
        logModelFileError(QStringLiteral("Error creating models directory"),
                          QStringLiteral("cannot create %1").arg(m_modelsDirectory));
}

void LocalModelLibrary::loadAvailableModels() {
    QDir dir(m_modelsDirectory);
    if (!dir.exists() || !dir.isReadable()) {
        logModelFileError(QStringLiteral("Error loading available models"),
                          QStringLiteral("cannot list %1").arg(m_modelsDirectory));
        return;
    }
    QList<WhisperModel> models;
    for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (entry.suffix() != QStringLiteral("bin") || !entry.isFile()) continue;
        if (entry.fileName() == VADModelManager::modelFileName()) continue;  // the VAD model is no whisper model
        WhisperModel model;
        model.name = entry.completeBaseName();
        model.url = entry.absoluteFilePath();
        models.append(model);
    }
    m_availableModels = models;
    Q_EMIT availableModelsChanged();
}

// --- local model files ---------------------------------------------------------------

void LocalModelLibrary::importLocalModel(const QString& filePath) {
    const QFileInfo source(filePath);
    if (source.suffix().toLower() != QStringLiteral("bin")) return;
    const QString base = source.completeBaseName();
    const QString destination = QDir(m_modelsDirectory).filePath(base + QStringLiteral(".bin"));
    if (QFileInfo::exists(destination)) {
        m_toasts.showNotification(QStringLiteral("A model named ") + base + QStringLiteral(".bin already exists"),
                                  NotificationType::warning, 4.0);
        return;
    }
    QString failure;
    // Checked before it is copied: a file the loader would choke on never becomes a model
    // (the first load also runs it once in a child, as for every model).
    if (const auto problem = modelFileProblem(filePath, ModelFileKind::whisper)) {
        failure = QStringLiteral("The file is not a usable whisper model: %1.").arg(*problem);
    } else if (!QDir().mkpath(m_modelsDirectory)) {
        failure = QStringLiteral("The models folder could not be created.");
    } else {
        QFile file(filePath);
        if (!file.copy(destination)) failure = file.errorString();
    }
    if (!failure.isEmpty()) {
        logModelFileError(QStringLiteral("Failed to import local model"), failure);
        m_toasts.showNotification(QStringLiteral("Failed to import model: ") + failure, NotificationType::error, 5.0);
        return;
    }
    WhisperModel record;
    record.name = base;
    record.url = destination;
    m_availableModels.append(record);
    Q_EMIT availableModelsChanged();
    const bool listed = std::any_of(m_allAvailableModels.cbegin(), m_allAvailableModels.cend(),
                                    [&](const TranscriptionModel& m) { return m.name() == base; });
    if (!listed) {
        m_allAvailableModels.append(ImportedLocalModel::fromBaseName(base));
        Q_EMIT allAvailableModelsChanged();
    }
    m_toasts.showNotification(QStringLiteral("Imported ") + QFileInfo(destination).fileName(),
                              NotificationType::success, 3.0);
}

void LocalModelLibrary::deleteModel(const WhisperModel& model) {
    QFile file(model.url);
    if (!file.remove()) {
        logModelFileError(QStringLiteral("Error deleting model: ") + model.name, file.errorString());
        refreshAllAvailableModels();
        return;
    }
    if (model.coreMLEncoderURL) {
        QDir(*model.coreMLEncoderURL).removeRecursively();
    } else {
        QDir encoder(QDir(m_modelsDirectory).filePath(model.name + QStringLiteral("-encoder.mlmodelc")));
        if (encoder.exists()) encoder.removeRecursively();
    }
    m_availableModels.removeIf([&](const WhisperModel& m) { return m.id == model.id; });
    Q_EMIT availableModelsChanged();
    if (m_currentTranscriptionModel && m_currentTranscriptionModel->name() == model.name) {
        setCurrentModel(std::nullopt);
        m_defaults.removeObject(settings::currentTranscriptionModel);
        setLoadedLocalModel(std::nullopt);
        Q_EMIT currentModelFileDeleted();
        m_defaults.removeObject(settings::currentModel);
    }
    refreshAllAvailableModels();
}

// One load of a model file under way; every caller asking for the file meanwhile
// awaits its result.
struct LocalModelLibrary::PendingLoad {
    QPromise<std::shared_ptr<WhisperContext>> promise;
};

QCoro::Task<std::shared_ptr<WhisperContext>> LocalModelLibrary::loadContext(QString modelPath) {
    QPointer<LocalModelLibrary> self(this);
    if (const std::shared_ptr<PendingLoad> pending = m_pendingLoads.value(modelPath)) {
        QFuture<std::shared_ptr<WhisperContext>> result = pending->promise.future();
        const std::shared_ptr<WhisperContext> context = co_await result;
        co_return context;
    }
    auto pending = std::make_shared<PendingLoad>();
    pending->promise.start();
    m_pendingLoads.insert(modelPath, pending);
    auto creating = WhisperContext::createContext(modelPath, *m_vad);
    const std::shared_ptr<WhisperContext> context = co_await std::move(creating);
    if (self) {
        m_pendingLoads.remove(modelPath);
        // The shared context takes over a load it asked for, whoever started it, before
        // anyone else sees the result: a caller that loaded the file for one run alone
        // then finds it shared and does not free it.
        if (context && m_requestedModel && m_requestedModel->url == modelPath) {
            m_whisperContext = context;
            m_isModelLoaded = true;
            m_loadedLocalModel = std::exchange(m_requestedModel, std::nullopt);
            m_isModelLoading = false;
            Q_EMIT modelLoadStateChanged();
        }
    }
    pending->promise.addResult(context);
    pending->promise.finish();
    co_return context;
}

QCoro::Task<void> LocalModelLibrary::loadModel(WhisperModel model) {
    QPointer<LocalModelLibrary> self(this);
    if (m_whisperContext) {
        if (m_loadedLocalModel && m_loadedLocalModel->name == model.name && m_loadedLocalModel->url == model.url)
            co_return;
        // The context holds another model: let it go before loading this one. A
        // transcription still running on it keeps it alive until it ends.
        std::shared_ptr<WhisperContext> previous = std::move(m_whisperContext);
        setModelLoaded(false);
        co_await previous->releaseResources();
        if (!self) co_return;
    }
    // A load of this file already under way (a pre-warm, an earlier call) is awaited,
    // never started a second time.
    m_requestedModel = model;
    setModelLoading(true);
    auto loading = loadContext(model.url);
    const std::shared_ptr<WhisperContext> context = co_await std::move(loading);
    if (!self) co_return;
    if (!context) {
        if (m_requestedModel && m_requestedModel->url == model.url) m_requestedModel.reset();
        if (!m_requestedModel) setModelLoading(false);
        throw toTranscriptionError(WhisperEngineError::modelLoadFailed);
    }
    if (m_whisperContext != context) {
        // Unloaded, or another model asked for, while this one was loading.
        if (!m_requestedModel && m_isModelLoading) setModelLoading(false);
        co_return;
    }
    const QString prompt =
        m_defaults.stringValue(settings::transcriptionPrompt).value_or(m_whisperPrompt->transcriptionPrompt());
    co_await context->setPrompt(prompt);
}

QCoro::Task<void> LocalModelLibrary::unloadModel() {
    m_requestedModel.reset();
    std::shared_ptr<WhisperContext> context = std::move(m_whisperContext);
    setModelLoaded(false);
    if (context) co_await context->releaseResources();
}

// --- downloads -------------------------------------------------------------------------

QCoro::Task<DownloadOutcome> LocalModelLibrary::downloadModel(LocalModel model, CancellationToken token) {
    DownloadOutcome outcome;
    const auto base = m_defaults.stringValue(settings::whisperModelBaseURL);
    QString urlText = model.downloadURL();
    if (base && !base->isEmpty())
        urlText =
            (base->endsWith(QLatin1Char('/')) ? *base : *base + QLatin1Char('/')) + model.name + QStringLiteral(".bin");
    const QUrl url(urlText, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) {
        outcome.error = QStringLiteral("No download address for this model");
        co_return outcome;
    }

    if (!m_fetcher) {
        outcome.error = kNoDownloads;
        co_return outcome;
    }
    const QString key = model.name + QStringLiteral("_main");
    // One download per model: a second start (another view, a double press) would race
    // the first for the same file and list the model twice.
    if (m_downloadProgress.contains(key)) {
        outcome.error = QStringLiteral("This model is already being downloaded");
        co_return outcome;
    }
    setProgress(key, 0.0);  // the views show the download before its first progress report
    const QString destination = QDir(m_modelsDirectory).filePath(model.name + QStringLiteral(".bin"));
    auto transfer = m_fetcher->fetch(
        url, destination, [this, key](double value) { setProgress(key, value); }, token,
        DownloadChecks{ModelFileKind::whisper, downloadCapForShownSize(model.size), {}});
    outcome = co_await std::move(transfer);
    if (!outcome.ok) {
        clearDownloadProgress(model);
        if (!outcome.cancelled) {
            logModelFileError(QStringLiteral("Failed to download model ") + model.name, outcome.error);
            m_toasts.showNotification(QStringLiteral("Failed to download %1: %2").arg(model.displayName, outcome.error),
                                      NotificationType::error, 5.0);
        }
        co_return outcome;
    }
    const bool listed = std::any_of(m_availableModels.cbegin(), m_availableModels.cend(),
                                    [&](const WhisperModel& m) { return m.name == model.name; });
    if (!listed) {
        WhisperModel record;
        record.name = model.name;
        record.url = destination;
        m_availableModels.append(record);
        Q_EMIT availableModelsChanged();
    }
    setProgress(key, std::nullopt);
    if (!isQuantised(model.name)) m_warmup->scheduleWarmup(model);
    co_return outcome;
}

void LocalModelLibrary::clearDownloadProgress(const LocalModel& model) {
    setProgress(model.name + QStringLiteral("_main"), std::nullopt);
    setProgress(model.name + QStringLiteral("_coreml"), std::nullopt);
}

double LocalModelLibrary::totalDownloadProgress(const QString& modelName) const {
    // No Core ML phase on Linux: the model file is the whole download.
    return m_downloadProgress.value(modelName + QStringLiteral("_main"), 0.0);
}

// --- selection ---------------------------------------------------------------------------

void LocalModelLibrary::setDefaultTranscriptionModel(const TranscriptionModel& model, bool followDefaultMode) {
    setCurrentModel(model);
    m_defaults.set(settings::currentTranscriptionModel, model.name());
    if (model.provider() != ModelProvider::local) {
        m_loadedLocalModel.reset();
        m_isModelLoaded = true;
        Q_EMIT modelLoadStateChanged();
    }
    if (followDefaultMode && m_sources.updateDefaultPowerModeModel) m_sources.updateDefaultPowerModeModel(model.name());
    auto& center = NotificationCenter::defaultCenter();
    center.post(Notifications::didChangeModel, {}, {{Notifications::Keys::modelName, model.name()}});
    center.post(Notifications::appSettingsDidChange);
}

QList<TranscriptionModel> LocalModelLibrary::withImportedModels() const {
    QList<TranscriptionModel> list = catalogueAndCustomModels();
    for (const WhisperModel& file : m_availableModels) {
        const bool listed =
            std::any_of(list.cbegin(), list.cend(), [&](const TranscriptionModel& m) { return m.name() == file.name; });
        if (!listed) list.append(ImportedLocalModel::fromBaseName(file.name));
    }
    return list;
}

void LocalModelLibrary::refreshAllAvailableModels() {
    const std::optional<QString> currentName =
        m_currentTranscriptionModel ? std::optional<QString>(m_currentTranscriptionModel->name()) : std::nullopt;
    m_allAvailableModels = withImportedModels();
    Q_EMIT allAvailableModelsChanged();
    if (currentName) {
        for (const TranscriptionModel& m : m_allAvailableModels) {
            if (m.name() == *currentName) {
                setDefaultTranscriptionModel(m);
                break;
            }
        }
    }
}

void LocalModelLibrary::loadCurrentTranscriptionModel() {
    auto find = [this](const QString& name) -> std::optional<TranscriptionModel> {
        for (const TranscriptionModel& m : m_allAvailableModels)
            if (m.name() == name) return m;
        return std::nullopt;
    };
    const std::optional<QString> modeModel =
        m_sources.defaultPowerModeModelName ? m_sources.defaultPowerModeModelName() : std::nullopt;
    if (modeModel) {
        if (auto found = find(*modeModel)) {
            setCurrentModel(found);
            m_defaults.set(settings::currentTranscriptionModel, found->name());
            return;
        }
    }
    if (const auto stored = m_defaults.stringValue(settings::currentTranscriptionModel)) {
        if (auto found = find(*stored)) setCurrentModel(found);
    }
    setAsideUnusableCurrentModel();
}

void LocalModelLibrary::setAsideUnusableCurrentModel() {
    if (!m_currentTranscriptionModel || m_currentTranscriptionModel->provider() != ModelProvider::local) return;
    const QString name = m_currentTranscriptionModel->name();
    const auto file = std::find_if(m_availableModels.cbegin(), m_availableModels.cend(),
                                   [&](const WhisperModel& m) { return m.name == name; });
    if (file == m_availableModels.cend()) return;
    // A current model whose file no loader can take would fail every dictation (it
    // once aborted every start): it is reported and set aside, and the app runs on.
    [](QPointer<LocalModelLibrary> self, QString name, QString path) -> QCoro::Task<void> {
        auto checking = ModelFileVerifier::verify(path, ModelFileKind::whisper);
        const std::optional<QString> problem = co_await std::move(checking);
        if (!problem || !self || !self->m_currentTranscriptionModel ||
            self->m_currentTranscriptionModel->name() != name)
            co_return;
        self->logModelFileError(QStringLiteral("Setting aside the current model ") + name, *problem);
        self->setCurrentModel(std::nullopt);
        self->m_defaults.removeObject(settings::currentTranscriptionModel);
        self->m_toasts.showNotification(
            QStringLiteral("The model %1 cannot be used (%2). Choose another model.").arg(name, *problem),
            NotificationType::error, 8.0);
    }(this, name, file->url);
}

QCoro::Task<void> LocalModelLibrary::releaseWhisperContext() {
    m_requestedModel.reset();
    std::shared_ptr<WhisperContext> context = std::move(m_whisperContext);
    if (context) co_await context->releaseResources();
    m_isModelLoaded = false;
    Q_EMIT modelLoadStateChanged();
}

// --- Parakeet model files ------------------------------------------------------------

bool LocalModelLibrary::isParakeetModelDownloaded(const QString& modelName) const {
    // The flag alone is not enough: the files may have been removed by hand.
    return m_defaults.boolValue(parakeetFlagKey(modelName)) && parakeetModelFilesExist(parakeetVersion(modelName));
}

QCoro::Task<void> LocalModelLibrary::downloadParakeetModel(ParakeetModel model, CancellationToken token) {
    const QString name = model.name;
    if (isParakeetModelDownloaded(name)) co_return;
    if (m_parakeetDownloadStates.value(name)) co_return;  // one download of a model at a time
    m_parakeetDownloadStates.insert(name, true);
    Q_EMIT parakeetDownloadStatesChanged();
    setProgress(name, 0.0);

    const ParakeetVersion version = parakeetVersion(name);
    bool ok = parakeetModelFilesExist(version);
    if (!ok && m_fetcher) {
        auto transfer = m_fetcher->fetch(
            parakeetModelDownloadUrl(version, m_defaults), parakeetModelPath(version),
            [this, name](double value) { setProgress(name, value); }, token,
            DownloadChecks{ModelFileKind::parakeet, downloadCapForShownSize(model.size), {}});
        const DownloadOutcome outcome = co_await std::move(transfer);
        ok = outcome.ok;
    }
    if (ok) {
        // Prove that the files load; the weights are dropped again at once.
        ParakeetTranscriptionService probe(m_defaults, m_vad);
        try {
            co_await probe.ensureModelsLoaded(version);
        } catch (const TranscriptionError&) {
            ok = false;
            QFile::remove(parakeetModelPath(version));  // a file that does not load is no model
        }
    }
    if (ok) m_vad->getModelPath();  // fetches the detector's model when missing

    m_defaults.set(parakeetFlagKey(name), ok);
    if (ok) setProgress(name, 1.0);
    m_parakeetDownloadStates.insert(name, false);
    Q_EMIT parakeetDownloadStatesChanged();
    setProgress(name, std::nullopt);
    refreshAllAvailableModels();
}

void LocalModelLibrary::deleteParakeetModel(const ParakeetModel& model) {
    if (m_currentTranscriptionModel && m_currentTranscriptionModel->provider() == ModelProvider::parakeet &&
        m_currentTranscriptionModel->name() == model.name) {
        setCurrentModel(std::nullopt);
        m_defaults.removeObject(settings::currentTranscriptionModel);
    }
    QDir dir(parakeetModelDirectory(parakeetVersion(model.name)));
    bool removed = true;
    if (dir.exists()) removed = dir.removeRecursively();
    if (removed) m_defaults.set(parakeetFlagKey(model.name), false);
    refreshAllAvailableModels();
}

std::optional<QString> LocalModelLibrary::parakeetModelFolder(const ParakeetModel& model) const {
    const QString dir = parakeetModelDirectory(parakeetVersion(model.name));
    if (!QFileInfo(dir).isDir()) return std::nullopt;
    return dir;
}

void LocalModelLibrary::showParakeetModelInFinder(const ParakeetModel& model) const {
    if (const auto dir = parakeetModelFolder(model)) QDesktopServices::openUrl(QUrl::fromLocalFile(*dir));
}

void LocalModelLibrary::handlePromptChange() {
    const QString prompt =
        m_defaults.stringValue(settings::transcriptionPrompt).value_or(m_whisperPrompt->transcriptionPrompt());
    if (std::shared_ptr<WhisperContext> context = m_whisperContext) {
        [](std::shared_ptr<WhisperContext> context, QString prompt) -> QCoro::Task<void> {
            co_await context->setPrompt(prompt);
        }(context, prompt);
    }
}

}  // namespace quillsong
