#include "model/records/transcription.h"

#include "platform/paths/app_paths.h"

#include <QFileInfo>

namespace quillsong {

QString canonicalUuidText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

std::optional<QString> recordingPath(const QString& name) {
    if (!AppPaths::isPlainFileName(name)) return std::nullopt;
    return AppPaths::recordingsDir() + QLatin1Char('/') + name;
}

std::optional<QString> Transcription::audioFileURL() const {
    if (!audioFileName) return std::nullopt;
    auto path = recordingPath(*audioFileName);
    if (!path) return std::nullopt;
    const QFileInfo info(*path);
    if (!info.exists() || info.isDir()) return std::nullopt;
    return path;
}

}  // namespace quillsong
