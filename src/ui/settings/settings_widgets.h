#pragma once
// Small building blocks of the settings pages: the info tip and a labelled form row.
#include "ui/common/shortcut_recorder.h"  // the recorder rows of the pages

#include <QToolButton>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QHBoxLayout;
class QAbstractButton;
class QMessageBox;
class QScrollArea;
class QVBoxLayout;

namespace quillsong {

// An "i" button whose click shows `message` (plain text) next to it; with a valid
// `link`, the text ends with a learn-more address.
class InfoTip : public QToolButton {
    Q_OBJECT
public:
    explicit InfoTip(const QString& message, const QString& link = {}, QWidget* parent = nullptr);
    QString message() const { return m_message; }
    // The learn-more address, empty when none (absent or not a valid address).
    QString link() const { return m_link; }

private:
    void showTip();
    QString m_message;
    QString m_link;
};

// A horizontal row: the label on the left, `value` on the right.
QWidget* labelledRow(const QString& label, QWidget* value, QWidget* parent);
// A row of a label followed by an info tip, 4 points apart.
QWidget* labelWithInfoTipRow(const QString& label, const QString& message, QWidget* parent);
// Makes `page` a borderless scrolling page on the base colour and returns the layout
// of its content.
QVBoxLayout* preparePage(QScrollArea* page, const QString& objectName, const QMargins& margins, int spacing);
// The page header: a large title and a description below it.
void addPageHeader(QVBoxLayout* layout, const QString& title, const QString& description, Qt::Alignment alignment = {});
// A window-modal alert with plain text that `slot` points at while it is open (an
// earlier one is replaced). The caller adds the buttons and opens it; once closed it
// calls `closed` with the pressed button, clears `slot` and deletes itself.
QMessageBox* makeAlert(QWidget* parent, QMessageBox*& slot, const QString& title, const QString& text,
                       std::function<void(QAbstractButton* pressed)> closed = {});
// A section heading in bold.
QLabel* sectionHeading(const QString& text, QWidget* parent);

}  // namespace quillsong
