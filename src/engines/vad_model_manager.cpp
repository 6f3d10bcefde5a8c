#include "engines/vad_model_manager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QStandardPaths>

#include "engines/model_download.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"
#include "platform/paths/app_paths.h"

namespace quillsong {

namespace {
const Log& logger() {
    static const Log log("ModelManagement", "VADModelManager");
    return log;
}
}  // namespace

VADModelManager& VADModelManager::shared() {
    static VADModelManager* instance = new VADModelManager(QCoreApplication::instance());
    return *instance;
}

VADModelManager::VADModelManager(QObject* parent) : QObject(parent), m_network(new QNetworkAccessManager(this)) {
    for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        m_resourceDirs << QDir(dir).filePath(QStringLiteral("quillsong"));
    m_resourceDirs << QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../share/quillsong"));
}

VADModelManager::~VADModelManager() = default;

QString VADModelManager::modelFileName() { return QStringLiteral("ggml-silero-v5.1.2.bin"); }

QUrl VADModelManager::defaultDownloadUrl() {
    return QUrl(QStringLiteral("https://huggingface.co/ggml-org/whisper-vad/resolve/main/ggml-silero-v5.1.2.bin"));
}

QStringList VADModelManager::resourceDirectories() const { return m_resourceDirs; }
void VADModelManager::setResourceDirectories(const QStringList& directories) { m_resourceDirs = directories; }

QString VADModelManager::modelsDirectory() const {
    return m_modelsDir.isEmpty() ? AppPaths::whisperModelsDir() : m_modelsDir;
}
void VADModelManager::setModelsDirectory(const QString& directory) { m_modelsDir = directory; }

QUrl VADModelManager::downloadUrl() const {
    const auto configured = UserDefaults::standard().stringValue(QStringLiteral("VADModelDownloadURL"));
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

std::optional<QString> VADModelManager::getModelPath() {
    if (auto path = findModel()) return path;
    logger().error(QStringLiteral("VAD model not found in bundle resources"));
    if (!m_attempted) startDownload();
    return std::nullopt;
}

void VADModelManager::startDownload() {
    m_attempted = true;
    m_downloading = true;
    const QUrl url = downloadUrl();
    const QString destination = QDir(modelsDirectory()).filePath(modelFileName());
    logger().notice(QStringLiteral("Downloading the VAD model from %1; transcribing without VAD until it is there")
                        .arg(url.toDisplayString(QUrl::RemoveQuery | QUrl::RemoveUserInfo)));
    [](VADModelManager* self, QUrl url, QString destination) -> QCoro::Task<void> {
        const DownloadOutcome outcome = co_await downloadToFile(*self->m_network, url, destination, {}, {},
                                                                DownloadChecks{ModelFileKind::vad, 16 << 20});
        self->m_downloading = false;
        if (outcome.ok) logger().notice(QStringLiteral("VAD model downloaded to %1").arg(destination));
        else logger().error(QStringLiteral("VAD model download failed: %1").arg(outcome.error));
        Q_EMIT self->downloadFinished(outcome.ok);
    }(this, url, destination);
}

}  // namespace quillsong
