#include "platform/paths/private_files.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include "platform/paths/app_paths.h"

namespace quillsong {

namespace {

// Drops the group and other bits of one entry; true when it changed. Never follows a link.
bool tightenEntry(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return false;
    const mode_t mode = st.st_mode & 07777;
    if ((mode & 077) == 0) return false;
    return ::chmod(native.constData(), mode & 07700) == 0;
}

}  // namespace

void PrivateFiles::restrictNewFiles() { ::umask(077); }

QStringList PrivateFiles::ownedFolders() {
    const QString support = AppPaths::applicationSupport();
    return {support, QFileInfo(AppPaths::customSoundsDir()).absolutePath(), AppPaths::settingsDir(),
            QFileInfo(AppPaths::logsDir()).absolutePath()};
}

int PrivateFiles::tighten(const QStringList& folders) {
    int changed = 0;
    for (const QString& folder : folders) {
        if (QFileInfo(folder).isSymLink() || !QFileInfo(folder).isDir()) continue;
        changed += tightenEntry(folder) ? 1 : 0;
        QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);  // without FollowSymlinks
        while (it.hasNext()) {
            const QString path = it.next();
            if (it.fileInfo().isSymLink()) continue;
            changed += tightenEntry(path) ? 1 : 0;
        }
    }
    return changed;
}

void PrivateFiles::protectAtStart() {
    restrictNewFiles();
    tighten(ownedFolders());
}

}  // namespace quillsong
