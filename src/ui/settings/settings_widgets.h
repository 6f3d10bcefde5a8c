#pragma once
// Small building blocks of the settings pages: a labelled form row, the page frame,
// alerts and headings; the info tip and shortcut recorder live in ui/common.
#include "ui/common/info_tip.h"
#include "ui/common/shortcut_recorder.h"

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
