#include "ui/history/history_shortcut_tip_view.h"

#include "input/hotkey_manager.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace quillsong {

ShortcutRecorderButton::ShortcutRecorderButton(KeyboardShortcuts& shortcuts, QString name, QWidget* parent)
    : QPushButton(parent), m_shortcuts(shortcuts), m_name(std::move(name)) {
    setObjectName(QStringLiteral("shortcutRecorder"));
    setAccessibleName(QStringLiteral("Open History Window shortcut"));
    connect(this, &QPushButton::clicked, this, [this] { setRecording(!m_recording); });
    updateLabel();
}

void ShortcutRecorderButton::setRecording(bool recording) {
    m_recording = recording;
    updateLabel();
}

void ShortcutRecorderButton::updateLabel() {
    if (m_recording) {
        setText(QStringLiteral("Press a shortcut…"));
        return;
    }
    const auto current = m_shortcuts.shortcut(m_name);
    setText(current ? current->toString() : QStringLiteral("Record Shortcut"));
}

void ShortcutRecorderButton::keyPressEvent(QKeyEvent* event) {
    if (!m_recording) return QPushButton::keyPressEvent(event);
    const int key = event->key();
    if (key == Qt::Key_Escape) {
        setRecording(false);
        return;
    }
    if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
        m_shortcuts.reset(m_name);
        setRecording(false);
        return;
    }
    if (key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt || key == Qt::Key_Meta ||
        key == Qt::Key_unknown)
        return;
    const Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
    // A global shortcut without a modifier would take the key from every application.
    if (mods == Qt::NoModifier) return;
    m_shortcuts.setShortcut(m_name, Shortcut{key, mods});
    setRecording(false);
}

void ShortcutRecorderButton::focusOutEvent(QFocusEvent* event) {
    if (m_recording) setRecording(false);
    QPushButton::focusOutEvent(event);
}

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
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    column->addWidget(line);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* label = new QLabel(QStringLiteral("Open History Window"), this);
    label->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(label);
    if (shortcuts) {
        m_recorder = new ShortcutRecorderButton(*shortcuts, HotkeyManager::kOpenHistoryWindow, this);
        label->setBuddy(m_recorder);
        row->addWidget(m_recorder);
    }
    row->addStretch(1);
    column->addLayout(row);
}

}  // namespace quillsong
