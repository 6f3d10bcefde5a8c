#pragma once
#include "dictionary/dictionary_import_export_service.h"
#include "ui/common/flow_layout.h"

#include <QColor>
#include <QLayout>
#include <QList>
#include <QString>

class QWidget;
class QLabel;
class QLineEdit;
class QToolButton;

namespace quillsong {

// An alert with one button "OK" that closes it; opened window-modal without blocking.
// `message` is shown as plain text.
void showDictionaryMessage(QWidget* parent, const QString& title, const QString& message);

// A label that shows outside text (words, rules) as plain text only.
QLabel* plainLabel(const QString& text, QWidget* parent);

// The explanation box at the top of a list: `icon` (reparented) and the text.
QWidget* infoBox(QWidget* icon, const QString& text, QWidget* parent);
// A text field of a list's add row.
QLineEdit* entryField(const char* objectName, const QString& placeholder, const QString& accessibleName,
                      QWidget* parent);
// The add button of a list's add row.
QToolButton* addButton(const char* objectName, const QString& help, QWidget* parent);

// The blue of the page's symbols: the selected section's, the file buttons' and the info symbol's.
QColor dictionarySymbolBlue();
// A flat button of a list row showing the drawn `symbol` (see `paintPresetIcon`) in the
// secondary colour, in `hoverColor` under the pointer; `help` is its tooltip and name.
QToolButton* rowSymbolButton(const char* objectName, const QString& symbol, const QColor& hoverColor,
                             const QString& help, QWidget* parent);

// The page's file panels (QFileDialog) and alerts (message boxes).
class FileDialogDictionaryPanels : public DictionaryPanels {
public:
    explicit FileDialogDictionaryPanels(QWidget* parent) : m_parent(parent) {}
    Choice runSavePanel(const Request& request) override;
    Choice runOpenPanel(const Request& request) override;
    void showDictionaryAlert(const QString& title, const QString& message) override;

private:
    QWidget* m_parent;
};

}  // namespace quillsong
