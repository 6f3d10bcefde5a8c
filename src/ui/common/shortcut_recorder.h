#pragma once
#include "input/keyboard_shortcuts.h"

#include <QWidget>

class QLabel;
class QToolButton;

namespace quillsong {

class KeyboardShortcutView;

// The one recorder control of a named shortcut: it shows the stored combination as key
// caps; a click (or Space/Return) waits for the next combination with a modifier, which
// is stored under the name; Escape stops waiting; the clear button removes it.
class ShortcutRecorder : public QWidget {
    Q_OBJECT
public:
    ShortcutRecorder(KeyboardShortcuts& shortcuts, const QString& name, QWidget* parent = nullptr);

    QString name() const { return m_name; }
    // What the control reads: the stored combination, or its prompt.
    QString displayText() const;
    bool isRecording() const { return m_recording; }
    void startRecording();
    void clear();
    // Shows the stored combination again (after another place changed it).
    void refresh();

Q_SIGNALS:
    void shortcutChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void stopRecording();

    KeyboardShortcuts& m_shortcuts;
    QString m_name;
    bool m_recording = false;
    KeyboardShortcutView* m_caps;
    QLabel* m_prompt;
    QToolButton* m_clear;
};

}  // namespace quillsong
