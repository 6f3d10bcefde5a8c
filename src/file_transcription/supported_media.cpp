#include "file_transcription/supported_media.h"

#include <QFileInfo>
#include <QMimeDatabase>

#include <algorithm>

namespace quillsong {

const QSet<QString>& supportedMediaExtensions() {
    static const QSet<QString> extensions = {QStringLiteral("wav"),  QStringLiteral("mp3"),  QStringLiteral("m4a"),
                                             QStringLiteral("aiff"), QStringLiteral("mp4"),  QStringLiteral("mov"),
                                             QStringLiteral("aac"),  QStringLiteral("flac"), QStringLiteral("caf"),
                                             QStringLiteral("amr"),  QStringLiteral("ogg"),  QStringLiteral("oga"),
                                             QStringLiteral("opus"), QStringLiteral("3gp")};
    return extensions;
}

namespace {
bool isAudioOrVideo(const QMimeType& type) {
    auto conforms = [](const QString& name) {
        return name.startsWith(QLatin1String("audio/")) || name.startsWith(QLatin1String("video/"));
    };
    if (conforms(type.name())) return true;
    const QStringList ancestors = type.allAncestors();
    return std::any_of(ancestors.cbegin(), ancestors.cend(), conforms);
}
}  // namespace

bool isSupportedMediaFile(const QUrl& url) {
    if (!url.isLocalFile()) return false;
    const QString path = url.toLocalFile();
    const QString extension = QFileInfo(path).suffix().toLower();
    if (!extension.isEmpty() && supportedMediaExtensions().contains(extension)) return true;
    // Any other name: the file's type as the desktop sees it; a file that is not
    // there has none.
    const QFileInfo info(path);
    if (!info.isFile()) return false;
    return isAudioOrVideo(QMimeDatabase().mimeTypeForFile(info));
}

}  // namespace quillsong
