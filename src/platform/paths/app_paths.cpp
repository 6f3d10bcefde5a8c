#include "platform/paths/app_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

// Our own folders: the ones created here are 0700 whatever the umask.
QString ensuredPrivate(const QString& path) {
    QStringList created;
    for (QString p = QDir::cleanPath(path); !QFileInfo::exists(p); p = QFileInfo(p).absolutePath()) created.prepend(p);
    for (const QString& folder : created)
        if (QDir().mkdir(folder))
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

}  // namespace

QString AppPaths::dataHome() { return xdgDir("XDG_DATA_HOME", QStringLiteral(".local/share")); }

QString AppPaths::applicationSupport() {
    return ensuredPrivate(dataHome() + QLatin1Char('/') + QLatin1String(kBundleFolder));
}

QString AppPaths::storeFile() { return applicationSupport() + QStringLiteral("/default.store"); }

QString AppPaths::recordingsDir() { return ensuredPrivate(applicationSupport() + QStringLiteral("/Recordings")); }

QString AppPaths::whisperModelsDir() { return ensuredPrivate(applicationSupport() + QStringLiteral("/WhisperModels")); }

QString AppPaths::customSoundsDir() { return ensuredPrivate(dataHome() + QStringLiteral("/Quillsong/CustomSounds")); }

QString AppPaths::settingsDir() {
    return ensuredPrivate(xdgDir("XDG_CONFIG_HOME", QStringLiteral(".config")) + QLatin1Char('/') +
                          QLatin1String(kBundleFolder));
}

QString AppPaths::logsDir() {
    return ensuredPrivate(xdgDir("XDG_STATE_HOME", QStringLiteral(".local/state")) + QLatin1Char('/') +
                          QLatin1String(kBundleFolder) + QStringLiteral("/logs"));
}

bool AppPaths::isPlainFileName(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(u'\0'));
}

QString AppPaths::cacheDir() {
    return ensuredPrivate(xdgDir("XDG_CACHE_HOME", QStringLiteral(".cache")) + QLatin1Char('/') +
                          QLatin1String(kBundleFolder));
}

QString AppPaths::downloadsDir() {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return ensured(dir.isEmpty() ? QDir::homePath() : dir);
}

}  // namespace quillsong
