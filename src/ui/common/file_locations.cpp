#include "ui/common/file_locations.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace quillsong {

QString documentsFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir()) return documents;
    return QDir::homePath();
}

QString inDocumentsFolder(const QString& fileName) {
    if (fileName.contains(QLatin1Char('/'))) return fileName;
    return QDir(documentsFolder()).filePath(fileName);
}

}  // namespace quillsong
