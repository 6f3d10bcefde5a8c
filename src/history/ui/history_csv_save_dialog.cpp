#include "history/ui/history_csv_save_dialog.h"

#include "ui/common/file_locations.h"

#include <QFileDialog>
#include <QPointer>

#include <memory>

namespace quillsong {

QFileDialog* openCSVSaveDialog(QWidget* parent, const QString& proposedFileName,
                               std::function<void(std::optional<QString>)> answer) {
    auto* dialog = new QFileDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(QFileDialog::tr("CSV files (*.csv)"));
    dialog->setDefaultSuffix(QStringLiteral("csv"));
    dialog->setDirectory(documentsFolder());
    dialog->selectFile(proposedFileName);
    dialog->setWindowModality(Qt::NonModal);
    // Answers once, whichever way the dialog ends.
    auto pending = std::make_shared<std::function<void(std::optional<QString>)>>(std::move(answer));
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, pending](int result) {
        if (!*pending) return;
        const auto respond = std::move(*pending);
        *pending = nullptr;
        const QStringList files = dialog->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty()) respond(files.constFirst());
        else respond(std::nullopt);
    });
    dialog->show();
    return dialog;
}

CSVSaveLocationPicker csvSaveDialogPicker(QWidget* parent) {
    QPointer<QWidget> owner(parent);
    return [owner](const QString& proposedFileName, std::function<void(std::optional<QString>)> answer) {
        openCSVSaveDialog(owner.data(), proposedFileName, std::move(answer));
    };
}

}  // namespace quillsong
