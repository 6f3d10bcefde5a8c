#include "engines/parakeet_models.h"

#include <QDir>
#include <QFileInfo>

#include "platform/defaults/user_defaults.h"
#include "platform/paths/app_paths.h"
#include "model/settings/settings_keys.h"

namespace quillsong {

ParakeetVersion parakeetVersion(const QString& modelName) {
    return modelName.toLower().contains(QStringLiteral("v2")) ? ParakeetVersion::v2 : ParakeetVersion::v3;
}

QString parakeetVersionName(ParakeetVersion version) {
    return version == ParakeetVersion::v2 ? QStringLiteral("v2") : QStringLiteral("v3");
}

QString parakeetModelDirectory(ParakeetVersion version) {
    return QDir(AppPaths::applicationSupport())
        .filePath(QStringLiteral("parakeet-tdt-0.6b-") + parakeetVersionName(version));
}

QString parakeetModelFileName(ParakeetVersion version) {
    return QStringLiteral("parakeet-tdt-0.6b-%1-f16.bin").arg(parakeetVersionName(version));
}

QString parakeetModelPath(ParakeetVersion version) {
    return QDir(parakeetModelDirectory(version)).filePath(parakeetModelFileName(version));
}

bool parakeetModelFilesExist(ParakeetVersion version) {
    const QFileInfo info(parakeetModelPath(version));
    return info.isFile() && info.size() > 0;
}

QUrl parakeetModelDownloadUrl(ParakeetVersion version, const UserDefaults& defaults) {
    QString base = defaults.stringValue(settings::parakeetModelBaseURL)
                       .value_or(QStringLiteral("https://huggingface.co/ggml-org/parakeet-GGUF/resolve/main/"));
    if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
    return QUrl(base + parakeetModelFileName(version));
}

}  // namespace quillsong
