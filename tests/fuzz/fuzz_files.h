#pragma once
// For parsers that read a file: the input written to one file in a private folder.
#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace quillsong::fuzz {

inline QString writtenToFile(const QByteArray& data, const QString& name) {
    static QTemporaryDir folder;
    const QString path = folder.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(data);
    return path;
}

}  // namespace quillsong::fuzz
