#pragma once
// Where file dialogs open: the user's documents folder, else the home folder (never the
// process's working folder, which for a desktop launch is anywhere).
#include <QString>

namespace quillsong {

QString documentsFolder();
// `fileName` in the documents folder (a path with a folder of its own is kept).
QString inDocumentsFolder(const QString& fileName);

}  // namespace quillsong
