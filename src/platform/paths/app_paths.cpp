#include "platform/paths/app_paths.h"

#include <QDir>
#include <QStandardPaths>

namespace quillsong {
namespace {

constexpr auto kBundleFolder = "com.quellstone.QuillsongMac";

QString xdgDir(const char* variable, const QString& fallbackBelowHome) {
    const QString value = qEnvironmentVariable(variable);
    // The XDG rules ignore relative paths.
    if (!value.isEmpty() && QDir::isAbsolutePath(value)) return QDir::cleanPath(value);
    return QDir::homePath() + QLatin1Char('/') + fallbackBelowHome;
}

QString ensured(const QString& path) {
    QDir().mkpath(path);
    return path;
}

}  // namespace

QString AppPaths::dataHome() { return xdgDir("XDG_DATA_HOME", QStringLiteral(".local/share")); }

QString AppPaths::applicationSupport() { return ensured(dataHome() + QLatin1Char('/') + QLatin1String(kBundleFolder)); }

QString AppPaths::storeFile() { return applicationSupport() + QStringLiteral("/default.store"); }

QString AppPaths::recordingsDir() { return ensured(applicationSupport() + QStringLiteral("/Recordings")); }

QString AppPaths::whisperModelsDir() { return ensured(applicationSupport() + QStringLiteral("/WhisperModels")); }

QString AppPaths::customSoundsDir() { return ensured(dataHome() + QStringLiteral("/Quillsong/CustomSounds")); }

QString AppPaths::settingsDir() {
    return ensured(xdgDir("XDG_CONFIG_HOME", QStringLiteral(".config")) + QLatin1Char('/') +
                   QLatin1String(kBundleFolder));
}

QString AppPaths::logsDir() {
    return ensured(xdgDir("XDG_STATE_HOME", QStringLiteral(".local/state")) + QLatin1Char('/') +
                   QLatin1String(kBundleFolder) + QStringLiteral("/logs"));
}

QString AppPaths::downloadsDir() {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return ensured(dir.isEmpty() ? QDir::homePath() : dir);
}

}  // namespace quillsong
