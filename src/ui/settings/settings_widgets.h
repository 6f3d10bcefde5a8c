#pragma once
// Small building blocks of the settings pages: the info tip, the shortcut recorder
// for one named shortcut and a labelled form row.
#include "input/keyboard_shortcuts.h"
#include "ui/common/info_tip.h"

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

class KeyboardShortcutView;

// The recorder control of one named shortcut: it shows the stored combination as key
// caps; a click (or Space/Return) waits for the next combination with a modifier, which
// is stored under the name; Escape stops waiting; the clear button removes it.
class ShortcutRecorder : public QWidget {
    Q_OBJECT
public:
    ShortcutRecorder(KeyboardShortcuts& shortcuts, const QString& name, QWidget* parent = nullptr);

    QString name() const { return m_name; }
    bool isRecording() const { return m_recording; }
    void startRecording();
    void clear();
    // Shows the stored combination again (after another place changed it).
    void refresh();

Q_SIGNALS:
    void shortcutChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void stopRecording();

    KeyboardShortcuts& m_shortcuts;
    QString m_name;
    bool m_recording = false;
    KeyboardShortcutView* m_caps;
    QLabel* m_prompt;
    QToolButton* m_clear;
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
