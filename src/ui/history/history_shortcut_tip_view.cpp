#include "ui/history/history_shortcut_tip_view.h"

#include "ui/common/divider.h"
#include "input/hotkey_manager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quillsong {

HistoryShortcutTipView::HistoryShortcutTipView(KeyboardShortcuts* shortcuts, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("historyShortcutTip"));
    setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("Quick Access"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto* subtitle = new QLabel(QStringLiteral("Open history from anywhere with a global shortcut"), this);
    subtitle->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(title);
    column->addWidget(subtitle);
    auto* line = new Divider(Qt::Horizontal, this);
    column->addWidget(line);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* label = new QLabel(QStringLiteral("Open History Window"), this);
    label->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(label);
    if (shortcuts) {
        m_recorder = new ShortcutRecorder(*shortcuts, HotkeyManager::kOpenHistoryWindow, this);
        m_recorder->setAccessibleName(QStringLiteral("Open History Window shortcut"));
        label->setBuddy(m_recorder);
        row->addWidget(m_recorder);
    }
    row->addStretch(1);
    column->addLayout(row);
}

}  // namespace quillsong
