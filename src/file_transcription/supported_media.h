#pragma once
#include <QSet>
#include <QString>
#include <QUrl>

namespace quillsong {

// The lower-case file-name extensions that are taken as audio or video by name alone.
const QSet<QString>& supportedMediaExtensions();

// Whether a file can be offered for transcription: a local file whose extension (in
// any case) is in the set, or, for any other name, an existing file that the shared
// MIME database types as audio or video. The contents of a file with a listed
// extension are never looked at.
bool isSupportedMediaFile(const QUrl& url);

}  // namespace quillsong
