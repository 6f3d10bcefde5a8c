#include "ui/history/history_shortcut_tip_view.h"

#include "ui/common/divider.h"
#include "ui/common/preset_icon_view.h"
#include "input/hotkey_manager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace quillsong {

HistoryShortcutTipView::HistoryShortcutTipView(KeyboardShortcuts* shortcuts, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("historyShortcutTip"));
    setFrameShape(QFrame::NoFrame);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* symbol = new PresetIconView(QStringLiteral("command.circle"), 20, this);
    symbol->setObjectName(QStringLiteral("tipSymbol"));
    symbol->setColor(palette().color(QPalette::Highlight));
    symbol->setFixedSize(24, 24);
    header->addWidget(symbol, 0, Qt::AlignVCenter);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    auto* title = new QLabel(QStringLiteral("Quick Access"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto* subtitle = new QLabel(QStringLiteral("Open history from anywhere with a global shortcut"), this);
    subtitle->setForegroundRole(QPalette::PlaceholderText);
    subtitle->setWordWrap(true);
    lines->addWidget(title);
    lines->addWidget(subtitle);
    header->addLayout(lines, 1);
    column->addLayout(header);
    auto* line = new Divider(Qt::Horizontal, this);
    column->addSpacing(4);
    column->addWidget(line);
    column->addSpacing(4);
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

void HistoryShortcutTipView::paintEvent(QPaintEvent*) {
    // A rounded card: the control background at half strength, a faint separator line inside.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::Base);
    fill.setAlphaF(0.5f);
    QColor border = palette().color(QPalette::Mid);
    border.setAlphaF(0.3f);
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

}  // namespace quillsong
