/*
 * Manages the GGUF language models on disk and the one held in memory for text enhancement. A
 * model goes from download through a file check to loading, and each step is recorded with
 * setState, which tells listeners. Downloads and loads are coroutines that can outlive the service
 * or be overtaken by newer ones, so they test a QPointer and a serial number after waiting.
 * Loading and generation run in a thread pool and hand back plain outcomes. enhanceWithLocalModel
 * needs a container that loadModel has put in place.
 */
#include "enhancement/llama_local_model_service.h"

#include "cloud/cloud_http.h"
#include "transcription/transcription_service.h"
#include "engines/model_file_verifier.h"
#include "enhancement/llama_runtime.h"
#include "model/settings/base_url_setting.h"
#include "model/settings/settings_keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"
#include "platform/paths/app_paths.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

namespace quillsong {
namespace {

const Log& llamaLocalModelServiceLog() {
    static const Log log("LlamaLocalModel");
    return log;
}

// Sixty seconds, used as the base of the transfer timeout. Qt applies that to time without any
// data and not to the whole transfer, so a large model may take far longer.
constexpr int kStallTimeoutMs = 60000;

// The reply's slots refer to local variables of the download coroutine, so they are disconnected
// before those go away. Deletion is deferred because the coroutine may be resumed from within the
// reply's own finished signal.
struct DeleteLater {
    void operator()(QNetworkReply* reply) const {
        reply->disconnect();
        reply->deleteLater();
    }
};

}  // namespace

LocalModelState LocalModelState::downloading(double fraction) {
    LocalModelState state(Kind::downloading);
    state.m_fraction = fraction;
    return state;
}

LocalModelState LocalModelState::error(const QString& message) {
    LocalModelState state(Kind::error);
    state.m_message = message;
    return state;
}

// Compares the payload only for the kinds that have one: downloading at 0.25 differs from
// downloading at 0.5, while two loaded states are equal.
bool LocalModelState::operator==(const LocalModelState& other) const {
    if (m_kind != other.m_kind) return false;
    if (m_kind == Kind::downloading) return m_fraction == other.m_fraction;
    if (m_kind == Kind::error) return m_message == other.m_message;
    return true;
}

// The parameter has been moved from by the time m_what is built, so the bytes come from the
// member. That requires m_description to be declared before m_what in the class.
LlamaLocalModelError::LlamaLocalModelError(Case c, QString description)
    : m_case(c), m_description(std::move(description)), m_what(m_description.toUtf8()) {}

LlamaLocalModelError LlamaLocalModelError::generationFailed(const QString& detail) {
    return {Case::generationFailed, QStringLiteral("Local model generation failed: ") + detail};
}

LlamaLocalModelError LlamaLocalModelError::modelNotLoaded() {
    return {Case::modelNotLoaded, QStringLiteral("Local model is not loaded. Please download and load a model first.")};
}

LlamaLocalModelError LlamaLocalModelError::modelLoading() {
    return {Case::modelLoading, QStringLiteral("Local model is loading into memory.\nPlease try again in a moment.")};
}

const QList<LlamaModelDefinition>& LlamaLocalModelService::allModels() {
    // The arguments fill the struct by position, with the revision fixed to "main", so a change in
    // the field order of LlamaModelDefinition must be repeated here.
    auto m = [](const char* id, const char* name, const char* description, const char* repository, const char* file,
                const char* disk, const char* ram, const char* speed) {
        return LlamaModelDefinition{
            QString::fromUtf8(id),         QString::fromUtf8(name), QString::fromUtf8(description),
            QString::fromUtf8(repository), QStringLiteral("main"),  QString::fromUtf8(file),
            QString::fromUtf8(disk),       QString::fromUtf8(ram),  QString::fromUtf8(speed)};
    };
    // Being static, the list never moves, and pointers from definition() stay valid across the
    // waits in loadModel.
    static const QList<LlamaModelDefinition> models{
        m("qwen3-1.7b-4bit", "Qwen3 1.7B Q4", "Capable of providing brief basic insights", "unsloth/Qwen3-1.7B-GGUF",
          "Qwen3-1.7B-Q4_K_M.gguf", "1.26GB", "~1.6GB RAM", "~80 tok/s"),
        m("qwen3-4b-4bit", "Qwen3 4B Q4", "Fast multilingual model for text enhancement", "unsloth/Qwen3-4B-GGUF",
          "Qwen3-4B-Q4_K_M.gguf", "2.26GB", "~3.0GB RAM", "~40 tok/s"),
        m("qwen3-8b-4bit", "Qwen3 8B Q4", "Strong reasoning and text generation quality", "unsloth/Qwen3-8B-GGUF",
          "Qwen3-8B-Q4_K_M.gguf", "4.61GB", "~5.6GB RAM", "~30 tok/s"),
        m("llama3.2-3b-4bit", "Llama 3.2 3B Q4", "Good instruction following, 8 languages supported",
          "unsloth/Llama-3.2-3B-Instruct-GGUF", "Llama-3.2-3B-Instruct-Q4_K_M.gguf", "1.83GB", "~2.5GB RAM",
          "~35 tok/s"),
        m("phi4-mini-4bit", "Phi-4 Mini Q4", "Excellent instruction following, 23 languages",
          "unsloth/Phi-4-mini-instruct-GGUF", "Phi-4-mini-instruct-Q4_K_M.gguf", "2.16GB", "~2.8GB RAM", "~40 tok/s"),
        m("gemma3n-e2b-4bit", "Gemma 3n E2B Q4", "Lightweight on-device model, 140+ languages",
          "unsloth/gemma-3n-E2B-it-GGUF", "gemma-3n-E2B-it-Q4_K_M.gguf", "2.54GB", "~3.0GB RAM", "~45 tok/s"),
        m("gemma3n-e4b-4bit", "Gemma 3n E4B Q4", "Stronger reasoning and coding, 140+ languages",
          "unsloth/gemma-3n-E4B-it-GGUF", "gemma-3n-E4B-it-Q4_K_M.gguf", "3.86GB", "~4.5GB RAM", "~25 tok/s"),
    };
    return models;
}

QString LlamaLocalModelService::defaultModelsRoot() {
    return AppPaths::applicationSupport() + QStringLiteral("/huggingface/models");
}

LlamaLocalModelService::LlamaLocalModelService(UserDefaults& defaults, QString modelsRoot, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_modelsRoot(std::move(modelsRoot)) {
    // Only the stored choice is read here; the container stays empty until restoreActiveModel or
    // loadModel brings the model into memory.
    m_activeModelID = m_defaults.stringValue(settings::localAIActiveModelID);
    // Whatever lies in a model's folder counts as downloaded; the load decides whether
    // it is usable.
    for (const LlamaModelDefinition& model : allModels())
        if (QFileInfo::exists(modelDirectory(model))) m_modelStates.insert(model.id, LocalModelState::downloaded());
}

LlamaLocalModelService::~LlamaLocalModelService() {
    // Aborts the running transfers. Their coroutines resume later, find the service gone and
    // finish with their local variables only.
    for (const Download& download : std::as_const(m_downloads)) download.token.cancel();
}

const LlamaModelDefinition* LlamaLocalModelService::definition(const QString& modelID) const {
    for (const LlamaModelDefinition& model : allModels())
        if (model.id == modelID) return &model;
    return nullptr;
}

// A model without an entry counts as not downloaded, so the map needs no entry for each catalogue
// model.
LocalModelState LlamaLocalModelService::state(const QString& modelID) const {
    return m_modelStates.value(modelID, LocalModelState::notDownloaded());
}

// The repository name contains a slash, so the folder is two levels deep, such as
// unsloth/Qwen3-4B-GGUF below the root.
QString LlamaLocalModelService::modelDirectory(const LlamaModelDefinition& model) const {
    return m_modelsRoot + QLatin1Char('/') + model.repository;
}

// Signals on each call, even when the state is the same as before.
void LlamaLocalModelService::setState(const QString& modelID, const LocalModelState& state) {
    m_modelStates.insert(modelID, state);
    Q_EMIT changed();
}

void LlamaLocalModelService::removeDirectory(const LlamaModelDefinition& model) const {
    QDir(modelDirectory(model)).removeRecursively();  // failures are of no consequence
}

// For the 4B Qwen model the path after the hub is
// unsloth/Qwen3-4B-GGUF/resolve/main/Qwen3-4B-Q4_K_M.gguf. The joining slash is added here, so the
// base should come without one at its end.
QUrl LlamaLocalModelService::downloadURL(const LlamaModelDefinition& model) const {
    const QString hub =
        baseURLSetting(m_defaults, settings::localModelHubBaseURL, QStringLiteral("https://huggingface.co"));
    return QUrl(hub + QLatin1Char('/') + model.repository + QStringLiteral("/resolve/") + model.revision +
                QLatin1Char('/') + model.fileName);
}

void LlamaLocalModelService::downloadModel(const QString& modelID) {
    using K = LocalModelState::Kind;
    const K kind = state(modelID).kind();
    // Leaves not downloaded and error as the states a download can start from, so a failed one can
    // be tried again.
    if (kind == K::downloading || kind == K::downloaded || kind == K::loading || kind == K::loaded) return;
    const LlamaModelDefinition* model = definition(modelID);
    if (!model) return;
    Download download;
    download.serial = m_nextSerial++;
    // The entry must exist before the coroutine starts, because isCurrent looks it up there.
    m_downloads.insert(modelID, download);
    // A QCoro task starts at once and runs on when its handle is dropped. The state is therefore
    // already downloading when this returns, and a second call is turned away.
    runDownload(*model, download);
}

// Both parameters are taken by value, since the caller's variables are gone after the first wait.
QCoro::Task<void> LlamaLocalModelService::runDownload(LlamaModelDefinition model, Download download) {
    QPointer<LlamaLocalModelService> self(this);
    const QString id = model.id;
    // True while the service lives and this download still owns the entry for its model. If
    // download 4 is cancelled and download 5 started for the same model, 4 finds serial 5 and
    // knows it has been replaced.
    auto isCurrent = [self, id, serial = download.serial] {
        return self && self->m_downloads.contains(id) && self->m_downloads.value(id).serial == serial;
    };
    setState(id, LocalModelState::downloading(0));
    llamaLocalModelServiceLog().info(QStringLiteral("Starting download of %1").arg(model.displayName));

    const QString directory = modelDirectory(model);
    const QString target = directory + QLatin1Char('/') + model.fileName;
    // Data is collected under another name, so the final name appears only after the transfer has
    // passed its checks.
    const QString partial = target + QStringLiteral(".part");
    std::optional<QString> failure;
    bool cancelled = false;
    QDir().mkpath(directory);
    QFile file(partial);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        failure = file.errorString();
    } else {
        QNetworkRequest request(downloadURL(model));
        // The hub hands files out from other hosts; no key travels with the request.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        request.setTransferTimeout(cloud::requestTimeoutMs(kStallTimeoutMs));
        std::unique_ptr<QNetworkReply, DeleteLater> reply(cloud::networkManager().get(request));
        QNetworkReply* raw = reply.get();
        bool writeFailed = false;
        auto drain = [raw, &file, &writeFailed] {
            const QByteArray chunk = raw->readAll();
            // A short write, as on a full disk, ends the transfer. The flag keeps later chunks
            // from being written behind the gap.
            if (!writeFailed && file.write(chunk) != chunk.size()) {
                writeFailed = true;
                raw->abort();
            }
        };
        QObject::connect(raw, &QNetworkReply::readyRead, raw, drain);
        QObject::connect(raw, &QNetworkReply::downloadProgress, raw,
                         [isCurrent, self, id](qint64 received, qint64 total) {
                             // The total is -1 while the size is unknown, and then the last
                             // fraction stays. With 500 of 2000 bytes received the state becomes
                             // 0.25.
                             if (isCurrent() && total > 0)
                                 self->setState(id, LocalModelState::downloading(double(received) / double(total)));
                         });
        // The abort is queued to the reply's own thread, so it does not run inside cancel(). With
        // the reply as context object, a call still queued when the reply is deleted is dropped.
        const quint64 handler = download.token.addCancelHandler([raw] {
            QMetaObject::invokeMethod(
                raw, [raw] { raw->abort(); }, Qt::QueuedConnection);
        });
        // A reply that has already finished will not emit the signal again, and waiting for it
        // would never end.
        if (!raw->isFinished()) co_await qCoro(raw, &QNetworkReply::finished);
        // The handler holds a bare pointer to the reply, so it is taken off before the reply is
        // released.
        if (handler != 0) download.token.removeCancelHandler(handler);
        // Fetches what is still buffered after the last readyRead.
        drain();
        file.close();
        const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Cancellation is tested first because an abort also leaves an error on the reply, which
        // would otherwise be shown as a failure.
        if (download.token.isCancelled() || !isCurrent()) cancelled = true;
        else if (writeFailed) failure = file.errorString();
        else if (raw->error() != QNetworkReply::NoError && status == 0) failure = raw->errorString();
        else if (status != 200) failure = QStringLiteral("The model hub answered with HTTP status %1.").arg(status);
        else {
            // QFile::rename does not overwrite, so an old file under the final name has to go
            // first.
            QFile::remove(target);
            if (!QFile::rename(partial, target)) failure = QStringLiteral("The downloaded model could not be stored.");
        }
    }
    if (!cancelled && !failure) {
        // A download that does not load is no model: it is not kept.
        auto checking = ModelFileVerifier::verify(target, ModelFileKind::gguf);
        // The verifier returns a description of the problem, or nothing when the file is usable.
        if (const std::optional<QString> problem = co_await std::move(checking)) {
            QFile::remove(target);
            failure = QStringLiteral("The downloaded file is not a usable GGUF model: %1.").arg(*problem);
        }
    }
    // Clears the leftovers of a failed or cancelled transfer; after a successful rename there is
    // nothing to remove. It uses local values only, so it can come before the test for the
    // service.
    QFile::remove(partial);
    if (!self) co_return;

    if (cancelled) {
        llamaLocalModelServiceLog().info(QStringLiteral("Download cancelled for %1").arg(model.displayName));
        // cancelDownload has removed the entry and set the state itself, so this applies only when
        // the token was cancelled another way.
        if (isCurrent()) setState(id, LocalModelState::notDownloaded());
    } else if (failure) {
        llamaLocalModelServiceLog().error(QStringLiteral("Failed to download %1: %2").arg(model.displayName, *failure));
        setState(id, LocalModelState::error(*failure));
    } else {
        llamaLocalModelServiceLog().info(QStringLiteral("%1 downloaded successfully").arg(model.displayName));
        setState(id, LocalModelState::downloaded());
    }
    // Removes only its own entry, not that of a newer download of the same model.
    if (isCurrent()) m_downloads.remove(id);
}

void LlamaLocalModelService::cancelDownload(const QString& modelID) {
    if (auto it = m_downloads.find(modelID); it != m_downloads.end()) {
        it->token.cancel();
        // Without its entry the cancelled coroutine no longer counts as current and leaves the
        // state to this function or to a later download.
        m_downloads.erase(it);
    }
    if (const LlamaModelDefinition* model = definition(modelID); model && m_activeModelID != modelID)
        removeDirectory(*model);
    setState(modelID, LocalModelState::notDownloaded());
    llamaLocalModelServiceLog().info(QStringLiteral("Download cancelled for %1").arg(modelID));
}

QCoro::Task<void> LlamaLocalModelService::loadModel(QString modelID) {
    const LlamaModelDefinition* model = definition(modelID);
    if (!model) co_return;
    QPointer<LlamaLocalModelService> self(this);
    if (m_activeModelID && *m_activeModelID != modelID) {
        const QString previous = *m_activeModelID;
        // The old model is let go before the new one is read, so the service does not hold both in
        // memory. A generation still running keeps its own reference until it ends.
        m_container.reset();
        setState(previous, LocalModelState::downloaded());
        llamaLocalModelServiceLog().info(QStringLiteral("Unloaded %1").arg(previous));
    }
    // Marks this load as the newest. If A takes 1 and B then takes 2, A finds 2 when it finishes
    // and does not become the active model.
    const quint64 serial = ++m_loadSerial;
    setState(modelID, LocalModelState::loading());
    llamaLocalModelServiceLog().info(QStringLiteral("Loading %1 from disk").arg(model->displayName));

    struct Outcome {
        std::shared_ptr<LocalModelContainer> container;
        QString error;
    };
    const QString path = modelDirectory(*model) + QLatin1Char('/') + model->fileName;
    // A missing file is told as such by the load below.
    std::optional<QString> problem;
    if (QFileInfo::exists(path)) {
        auto checking = ModelFileVerifier::verify(path, ModelFileKind::gguf);
        problem = co_await std::move(checking);
    }
    // The service may have been destroyed during the wait, so no member may be touched before this
    // test.
    if (!self) co_return;
    if (problem) {
        const QString error = QStringLiteral("The model file is not usable: %1.").arg(*problem);
        llamaLocalModelServiceLog().error(QStringLiteral("Failed to load %1: %2").arg(model->displayName, error));
        // An overtaken load logs its problem but leaves the state alone.
        if (serial == m_loadSerial) setState(modelID, LocalModelState::error(error));
        co_return;
    }
    // The worker gets only a copy of the path and never touches the service. Exceptions become
    // text in the outcome, which the coroutine then reports on its own side.
    auto loading = runInPool([path] {
        try {
            return Outcome{LocalModelContainer::load(path), {}};
        } catch (const std::exception& error) {
            return Outcome{nullptr, QString::fromUtf8(error.what())};
        }
    });
    Outcome outcome = co_await std::move(loading);
    if (!self) co_return;
    const QString displayName = model->displayName;
    if (serial != m_loadSerial) {
        // A later load took over meanwhile; this one keeps nothing in memory.
        setState(modelID, outcome.container ? LocalModelState::downloaded() : LocalModelState::error(outcome.error));
        co_return;
    }
    if (!outcome.container) {
        llamaLocalModelServiceLog().error(QStringLiteral("Failed to load %1: %2").arg(displayName, outcome.error));
        setState(modelID, LocalModelState::error(outcome.error));
        co_return;
    }
    m_container = std::move(outcome.container);
    m_activeModelID = modelID;
    setState(modelID, LocalModelState::loaded());
    // Stored only after a successful load, so a model that fails to load does not become the
    // remembered choice.
    m_defaults.set(settings::localAIActiveModelID, modelID);
    llamaLocalModelServiceLog().info(QStringLiteral("%1 loaded successfully").arg(displayName));
}

void LlamaLocalModelService::deleteModel(const QString& modelID) {
    // For the active model the container, the id and the stored choice are dropped together, so
    // the next start does not try to restore a deleted model.
    if (m_activeModelID == modelID) {
        m_container.reset();
        m_activeModelID.reset();
        m_defaults.removeObject(settings::localAIActiveModelID);
    }
    if (const LlamaModelDefinition* model = definition(modelID)) removeDirectory(*model);
    setState(modelID, LocalModelState::notDownloaded());
    llamaLocalModelServiceLog().info(QStringLiteral("Deleted %1").arg(modelID));
}

QCoro::Task<void> LlamaLocalModelService::restoreActiveModel() {
    // A remembered model whose folder has gone has no downloaded state and is skipped, as is one
    // already loading or loaded.
    if (!m_activeModelID || state(*m_activeModelID) != LocalModelState::downloaded()) co_return;
    auto loading = loadModel(*m_activeModelID);
    co_await std::move(loading);
}

QCoro::Task<QString> LlamaLocalModelService::enhanceWithLocalModel(QString systemMessage, QString userMessage,
                                                                   CancellationToken token) {
    // An active id without a container means a chosen model that is not in memory, which is worded
    // differently from having no model at all.
    if (!m_container)
        throw m_activeModelID ? LlamaLocalModelError::modelLoading() : LlamaLocalModelError::modelNotLoaded();
    llamaLocalModelServiceLog().info(QStringLiteral("Local model - Starting enhancement (model: %1)")
                                         .arg(m_activeModelID.value_or(QStringLiteral("unknown"))));
    struct Outcome {
        std::string text;
        bool cancelled = false;
        std::optional<QString> error;
    };
    // This reference keeps the model alive if it is unloaded, replaced or deleted while the pool
    // is generating.
    std::shared_ptr<LocalModelContainer> container = m_container;
    auto generating = runInPool([container, systemMessage, userMessage, token] {
        Outcome outcome;
        try {
            outcome.text = container->generate(systemMessage, userMessage, LlamaGenerationParameters{}, token.flag());
        } catch (const LlamaCancelled&) {
            outcome.cancelled = true;
        } catch (const std::exception& error) {
            outcome.error = QString::fromUtf8(error.what());
        }
        return outcome;
    });
    // Only local values are used after this wait, so no test for the service is needed here.
    const Outcome outcome = co_await std::move(generating);
    // The token is asked again because a cancellation can arrive after the last piece of text; the
    // finished result is then discarded.
    if (outcome.cancelled || token.isCancelled()) {
        llamaLocalModelServiceLog().info(QStringLiteral("Local model - Enhancement cancelled"));
        throw TranscriptionError::cancelled();
    }
    if (outcome.error) {
        llamaLocalModelServiceLog().error(QStringLiteral("Local model error: %1").arg(*outcome.error));
        throw LlamaLocalModelError::generationFailed(*outcome.error);
    }
    // Removes blanks and line breaks that the model put around its answer; the result may be
    // empty.
    const QString text = QString::fromUtf8(outcome.text).trimmed();
    llamaLocalModelServiceLog().info(QStringLiteral("Local model - Enhancement completed (%1 chars)").arg(text.size()));
    co_return text;
}

}  // namespace quillsong
