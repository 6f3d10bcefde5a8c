#pragma once
#include "input/keyboard_shortcuts.h"

#include <QFrame>
#include <QPushButton>

namespace quillsong {

// Records one named global shortcut: click (or Space) to listen, then press a key
// combination with at least one modifier; Escape cancels, Backspace or Delete clears.
class ShortcutRecorderButton : public QPushButton {
    Q_OBJECT
public:
    ShortcutRecorderButton(KeyboardShortcuts& shortcuts, QString name, QWidget* parent = nullptr);
    bool isRecording() const { return m_recording; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void setRecording(bool recording);
    void updateLabel();

    KeyboardShortcuts& m_shortcuts;
    QString m_name;
    bool m_recording = false;
};

// The card under "No Selection": the history window opens from anywhere with a
// global shortcut, recorded right here.
class HistoryShortcutTipView : public QFrame {
    Q_OBJECT
public:
    explicit HistoryShortcutTipView(KeyboardShortcuts* shortcuts, QWidget* parent = nullptr);
    ShortcutRecorderButton* recorder() const { return m_recorder; }

private:
    ShortcutRecorderButton* m_recorder = nullptr;
};

}  // namespace quillsong
