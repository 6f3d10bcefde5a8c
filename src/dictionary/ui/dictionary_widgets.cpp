#include "dictionary/ui/dictionary_widgets.h"
#include "ui/common/preset_icon_view.h"
#include "ui/common/ui_icons.h"

#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QToolButton>
#include <QWidget>

namespace quillsong {

void showDictionaryMessage(QWidget* parent, const QString& title, const QString& message) {
    auto* box = new QMessageBox(QMessageBox::Information, title, QString(), QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("dictionaryAlert"));
    box->setTextFormat(Qt::PlainText);
    box->setText(message);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QWidget* infoBox(QWidget* icon, const QString& text, QWidget* parent) {
    auto* box = new QGroupBox(parent);
    auto* layout = new QHBoxLayout(box);
    icon->setParent(box);
    layout->addWidget(icon, 0, Qt::AlignTop);
    auto* label = plainLabel(text, box);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(label, 1);
    return box;
}

QLineEdit* entryField(const char* objectName, const QString& placeholder, const QString& accessibleName,
                      QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(QString::fromLatin1(objectName));
    field->setPlaceholderText(placeholder);
    field->setAccessibleName(accessibleName);
    return field;
}

QColor dictionarySymbolBlue() { return QColor(0x0a, 0x84, 0xff); }

QToolButton* rowSymbolButton(const char* objectName, const QString& symbol, const QColor& hoverColor,
                             const QString& help, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setAutoRaise(true);
    button->setIcon(presetIconImage(symbol, 16, button->palette().color(QPalette::PlaceholderText), hoverColor));
    button->setIconSize(QSize(16, 16));
    button->setToolTip(help);
    button->setAccessibleName(help);
    return button;
}

QToolButton* addButton(const char* objectName, const QString& help, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(objectName));
    setSymbol(button, UiSymbol::add, help);
    button->setAutoRaise(true);
    return button;
}

namespace {
DictionaryPanels::Choice runPanel(QWidget* parent, const DictionaryPanels::Request& request, bool save) {
    QFileDialog dialog(parent, request.title);
    dialog.setToolTip(request.message);  // the dialog has no message line of its own
    dialog.setNameFilter(QStringLiteral("JSON files (*.json)"));
    dialog.setDirectory(QDir::homePath());
    if (save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(QStringLiteral("json"));
        dialog.selectFile(request.proposedFileName);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    DictionaryPanels::Choice choice;
    choice.confirmed = dialog.exec() == QDialog::Accepted;
    if (choice.confirmed && !dialog.selectedFiles().isEmpty()) choice.path = dialog.selectedFiles().constFirst();
    return choice;
}
}  // namespace

DictionaryPanels::Choice FileDialogDictionaryPanels::runSavePanel(const Request& request) {
    return runPanel(m_parent, request, true);
}

DictionaryPanels::Choice FileDialogDictionaryPanels::runOpenPanel(const Request& request) {
    return runPanel(m_parent, request, false);
}

void FileDialogDictionaryPanels::showDictionaryAlert(const QString& title, const QString& message) {
    showDictionaryMessage(m_parent, title, message);
}

}  // namespace quillsong
