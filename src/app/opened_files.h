#pragma once
#include "file_transcription/supported_media.h"

#include <QList>
#include <QUrl>

#include <optional>

namespace quillsong {

// The first supported file of a request, in the order given.
std::optional<QUrl> firstSupportedMediaFile(const QList<QUrl>& urls);
// Command-line file arguments as file URLs (relative paths against `workingDir`).
QList<QUrl> fileUrlsFromArguments(const QStringList& arguments, const QString& workingDir);

}  // namespace quillsong
