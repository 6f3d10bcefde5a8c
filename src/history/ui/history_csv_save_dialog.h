#pragma once
#include "history/history_csv_export.h"

class QFileDialog;
class QWidget;

namespace quillsong {

// A save dialog for the history export: comma-separated text, the proposed file name,
// not modal; it answers once and deletes itself when closed.
QFileDialog* openCSVSaveDialog(QWidget* parent, const QString& proposedFileName,
                               std::function<void(std::optional<QString>)> answer);

// The picker the history export uses on the desktop.
CSVSaveLocationPicker csvSaveDialogPicker(QWidget* parent);

}  // namespace quillsong
