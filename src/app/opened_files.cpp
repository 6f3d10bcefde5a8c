#include "app/opened_files.h"

#include <QDir>

namespace quillsong {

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
