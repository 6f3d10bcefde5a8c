#pragma once
#include <QString>
#include <QUrl>

namespace quillsong {

class UserDefaults;

// The two Parakeet model versions; each lives in a folder of its own under the
// application folder, holding one ggml model file.
enum class ParakeetVersion { v2, v3 };

// v2 when the lower-cased name contains "v2", otherwise v3.
ParakeetVersion parakeetVersion(const QString& modelName);
QString parakeetVersionName(ParakeetVersion version);     // "v2", "v3"
QString parakeetModelDirectory(ParakeetVersion version);  // <app folder>/parakeet-tdt-0.6b-<v>
QString parakeetModelFileName(ParakeetVersion version);   // parakeet-tdt-0.6b-<v>-f16.bin
QString parakeetModelPath(ParakeetVersion version);
bool parakeetModelFilesExist(ParakeetVersion version);
// Base URL from the setting `ParakeetModelBaseURL` (else the ggml Parakeet model
// repository) followed by the file name.
QUrl parakeetModelDownloadUrl(ParakeetVersion version, const UserDefaults& defaults);

}  // namespace quillsong
