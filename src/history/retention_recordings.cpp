#include "history/retention_recordings.h"

#include "model/records/transcription.h"
#include "platform/defaults/user_defaults.h"

#include <QFile>
#include <QFileInfo>

namespace quillsong {

qint64 retentionSetting(const UserDefaults& defaults, const QString& key, qint64 fallback) {
    const QVariant value = defaults.object(key);
    bool ok = false;
    const qint64 count = value.isValid() && value.typeId() != QMetaType::Bool ? value.toLongLong(&ok) : 0;
    return qMax<qint64>(0, ok ? count : fallback);
}

RetentionClock systemRetentionClock() {
    return [] { return QDateTime::currentDateTime(); };
}

namespace RecordingFiles {
namespace {

// The entry itself, not the target of a link.
bool isPresentFile(const QFileInfo& info) {
    if (info.isSymLink()) return true;
    return info.exists() && !info.isDir();
}

}  // namespace

bool exists(const QString& fileName) {
    const std::optional<QString> path = recordingPath(fileName);
    return path && isPresentFile(QFileInfo(*path));
}

qint64 size(const QString& fileName) {
    const std::optional<QString> path = recordingPath(fileName);
    if (!path) return -1;
    const QFileInfo info(*path);
    if (!info.exists() || info.isDir()) return -1;
    return info.size();
}

RemovalResult remove(const QString& fileName) {
    const std::optional<QString> path = recordingPath(fileName);
    if (!path)
        return {Removal::refused, QStringLiteral("\"%1\" is not a file name in the recordings folder").arg(fileName)};
    const QFileInfo info(*path);
    if (!isPresentFile(info)) {
        if (info.isDir()) return {Removal::refused, QStringLiteral("\"%1\" is a folder").arg(fileName)};
        return {Removal::missing, QStringLiteral("The file \"%1\" doesn't exist.").arg(fileName)};
    }
    QFile file(*path);
    if (!file.remove()) return {Removal::failed, file.errorString()};
    return {Removal::removed, {}};
}

}  // namespace RecordingFiles
}  // namespace quillsong
