#pragma once
#include <QList>
#include <QUrl>

#include <optional>

namespace quillsong {

// True for a local file whose extension is one of the audio and video types the file
// transcription reads, or whose content type is audio or video.
bool isSupportedMediaFile(const QUrl& url);
// The first supported file of a request, in the order given.
std::optional<QUrl> firstSupportedMediaFile(const QList<QUrl>& urls);
// Command-line file arguments as file URLs (relative paths against `workingDir`).
QList<QUrl> fileUrlsFromArguments(const QStringList& arguments, const QString& workingDir);

}  // namespace quillsong
