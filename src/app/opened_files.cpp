#include "app/opened_files.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSet>

namespace quillsong {

bool isSupportedMediaFile(const QUrl& url) {
    if (!url.isLocalFile()) return false;
    static const QSet<QString> extensions = {
        QStringLiteral("wav"), QStringLiteral("mp3"), QStringLiteral("m4a"), QStringLiteral("aiff"),
        QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("aac"), QStringLiteral("flac"),
        QStringLiteral("caf"), QStringLiteral("amr"), QStringLiteral("ogg"), QStringLiteral("oga"),
        QStringLiteral("opus"), QStringLiteral("3gp")};
    const QString path = url.toLocalFile();
    if (extensions.contains(QFileInfo(path).suffix().toLower())) return true;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    return type.name().startsWith(QStringLiteral("audio/")) || type.name().startsWith(QStringLiteral("video/"));
}

std::optional<QUrl> firstSupportedMediaFile(const QList<QUrl>& urls) {
    for (const QUrl& url : urls)
        if (isSupportedMediaFile(url)) return url;
    return std::nullopt;
}

QList<QUrl> fileUrlsFromArguments(const QStringList& arguments, const QString& workingDir) {
    QList<QUrl> urls;
    for (const QString& argument : arguments) {
        const QUrl url = QUrl::fromUserInput(argument, workingDir, QUrl::AssumeLocalFile);
        if (url.isLocalFile()) urls.append(QUrl::fromLocalFile(QDir::cleanPath(url.toLocalFile())));
    }
    return urls;
}

}  // namespace quillsong
