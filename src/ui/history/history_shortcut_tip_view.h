#pragma once
#include "ui/common/shortcut_recorder.h"

#include <QFrame>

namespace quillsong {

// The card under "No Selection": the history window opens from anywhere with a
// global shortcut, recorded right here.
class HistoryShortcutTipView : public QFrame {
    Q_OBJECT
public:
    explicit HistoryShortcutTipView(KeyboardShortcuts* shortcuts, QWidget* parent = nullptr);
    ShortcutRecorder* recorder() const { return m_recorder; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ShortcutRecorder* m_recorder = nullptr;
};

}  // namespace quillsong
