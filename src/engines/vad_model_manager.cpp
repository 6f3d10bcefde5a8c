#include "engines/vad_model_manager.h"

#include <QCoreApplication>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

#include "engines/model_download.h"
#include "model/settings/settings_keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"
#include "platform/paths/app_paths.h"

namespace quillsong {

namespace {
const Log& vadModelManagerLog() {
    static const Log log("ModelManagement", "VADModelManager");
    return log;
}
}  // namespace

// The constructor with downloads over the network is with the network code
// (model_download.cpp).
VADModelManager::VADModelManager(std::shared_ptr<ModelFetcher> fetcher, UserDefaults& defaults, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_fetcher(std::move(fetcher)) {
    for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        m_resourceDirs << QDir(dir).filePath(QStringLiteral("quillsong"));
    m_resourceDirs << QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../share/quillsong"));
}

VADModelManager::~VADModelManager() = default;

QString VADModelManager::modelFileName() { return QStringLiteral("ggml-silero-v5.1.2.bin"); }

QUrl VADModelManager::defaultDownloadUrl() {
    return QUrl(QStringLiteral("https://huggingface.co/ggml-org/whisper-vad/resolve/main/ggml-silero-v5.1.2.bin"));
}

// The SHA-256 of the file at defaultDownloadUrl() (885,098 bytes).
QByteArray VADModelManager::builtInSha256() {
    return QByteArrayLiteral("29940d98d42b91fbd05ce489f3ecf7c72f0a42f027e4875919a28fb4c04ea2cf");
}

QByteArray VADModelManager::expectedSha256() const {
    const auto configured = m_defaults.stringValue(settings::vadModelSHA256);
    if (configured && !configured->trimmed().isEmpty()) return configured->trimmed().toLower().toLatin1();
    // The built-in pin belongs to the default address; a mirror set in the settings
    // brings its own pin, or is checked as a model file only.
    return downloadUrl() == defaultDownloadUrl() ? builtInSha256() : QByteArray();
}

VADModelManager::State VADModelManager::state() {
    if (findModel()) return State::available;
    if (m_downloading) return State::downloading;
    return m_lastError.isEmpty() ? State::missing : State::failed;
}

void VADModelManager::retryDownload() {
    if (m_downloading || findModel()) return;
    startDownload();
}

QStringList VADModelManager::resourceDirectories() const { return m_resourceDirs; }
void VADModelManager::setResourceDirectories(const QStringList& directories) { m_resourceDirs = directories; }

QString VADModelManager::modelsDirectory() const {
    return m_modelsDir.isEmpty() ? AppPaths::whisperModelsDir() : m_modelsDir;
}
void VADModelManager::setModelsDirectory(const QString& directory) { m_modelsDir = directory; }

QUrl VADModelManager::downloadUrl() const {
    const auto configured = m_defaults.stringValue(settings::vadModelDownloadURL);
    if (configured && !configured->isEmpty()) return QUrl(*configured);
    return defaultDownloadUrl();
}

std::optional<QString> VADModelManager::findModel() const {
    QStringList dirs = m_resourceDirs;
    dirs << modelsDirectory();
    for (const QString& dir : dirs) {
        const QFileInfo info(QDir(dir).filePath(modelFileName()));
        if (info.isFile() && info.size() > 0) return info.absoluteFilePath();
    }
    return std::nullopt;
}

bool VADModelManager::detectionEnabled() const { return m_defaults.boolValue(settings::isVADEnabled); }

std::optional<QString> VADModelManager::getModelPath() {
    if (auto path = findModel()) return path;
    vadModelManagerLog().error(QStringLiteral("VAD model not found in bundle resources"));
    if (!m_attempted) startDownload();
    return std::nullopt;
}

void VADModelManager::startDownload() {
    m_attempted = true;
    m_lastError.clear();
    const QUrl url = downloadUrl();
    const QString destination = QDir(modelsDirectory()).filePath(modelFileName());
    const QByteArray expected = expectedSha256();
    if (!m_fetcher) {
        m_lastError = QStringLiteral("this program downloads no models");
        vadModelManagerLog().error(QStringLiteral("VAD model download failed: %1").arg(m_lastError));
        Q_EMIT stateChanged();
        Q_EMIT downloadFinished(false);
        return;
    }
    m_downloading = true;
    Q_EMIT stateChanged();
    vadModelManagerLog().notice(
        QStringLiteral("Downloading the VAD model from %1; transcribing without VAD until it is there")
            .arg(url.toDisplayString(QUrl::RemoveQuery | QUrl::RemoveUserInfo)));
    [](QPointer<VADModelManager> self, QUrl url, QString destination, QByteArray expected) -> QCoro::Task<void> {
        // Put in place only when it is a VAD model file and its checksum (taken while it
        // streams) is the pinned one, when one is known.
        // Kept for the download's length, also when this manager goes first.
        const std::shared_ptr<ModelFetcher> fetcher = self->m_fetcher;
        auto downloading =
            fetcher->fetch(url, destination, {}, {}, DownloadChecks{ModelFileKind::vad, 16 << 20, expected});
        const DownloadOutcome outcome = co_await std::move(downloading);
        if (!self) co_return;
        self->m_downloading = false;
        const bool ok = outcome.ok;
        if (!ok) self->m_lastError = outcome.error;
        if (ok) vadModelManagerLog().notice(QStringLiteral("VAD model downloaded and verified: %1").arg(destination));
        else vadModelManagerLog().error(QStringLiteral("VAD model download failed: %1").arg(self->m_lastError));
        Q_EMIT self->stateChanged();
        Q_EMIT self->downloadFinished(ok);
    }(QPointer<VADModelManager>(this), url, destination, expected);
}

}  // namespace quillsong
