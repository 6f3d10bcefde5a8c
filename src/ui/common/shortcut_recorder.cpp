#include "ui/common/shortcut_recorder.h"
#include "ui/common/ui_icons.h"

#include "ui/common/keyboard_shortcut_view.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

namespace quillsong {

ShortcutRecorder::ShortcutRecorder(KeyboardShortcuts& shortcuts, const QString& name, QWidget* parent)
    : QWidget(parent), m_shortcuts(shortcuts), m_name(name) {
    setObjectName(QStringLiteral("shortcutRecorder_") + name);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Record shortcut"));
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 3, 4, 3);
    m_caps = new KeyboardShortcutView(std::nullopt, this);
    m_caps->setCapPointSize(11);  // a form row's size
    m_prompt = new QLabel(this);
    m_prompt->setTextFormat(Qt::PlainText);
    m_clear = new QToolButton(this);
    m_clear->setObjectName(QStringLiteral("clearShortcut"));
    setSymbol(m_clear, UiSymbol::close);
    m_clear->setAutoRaise(true);
    m_clear->setAccessibleName(QStringLiteral("Clear shortcut"));
    row->addWidget(m_caps);
    row->addWidget(m_prompt);
    row->addWidget(m_clear);
    connect(m_clear, &QToolButton::clicked, this, &ShortcutRecorder::clear);
    refresh();
}

void ShortcutRecorder::refresh() {
    const std::optional<Shortcut> stored = m_shortcuts.shortcut(m_name);
    m_caps->setShortcut(stored);
    m_caps->setVisible(stored && !m_recording);
    m_prompt->setText(m_recording ? QStringLiteral("Press shortcut…") : QStringLiteral("Record Shortcut"));
    m_prompt->setVisible(m_recording || !stored);
    m_clear->setVisible(stored.has_value() && !m_recording);
    update();
}

void ShortcutRecorder::startRecording() {
    m_recording = true;
    setFocus(Qt::OtherFocusReason);
    refresh();
}

void ShortcutRecorder::stopRecording() {
    m_recording = false;
    refresh();
}

void ShortcutRecorder::clear() {
    m_shortcuts.reset(m_name);
    stopRecording();
    Q_EMIT shortcutChanged();
}

void ShortcutRecorder::mousePressEvent(QMouseEvent* event) {
    if (!m_recording) startRecording();
    QWidget::mousePressEvent(event);
}

void ShortcutRecorder::focusInEvent(QFocusEvent* event) {
    update();
    QWidget::focusInEvent(event);
}

void ShortcutRecorder::focusOutEvent(QFocusEvent* event) {
    if (m_recording) stopRecording();
    QWidget::focusOutEvent(event);
}

void ShortcutRecorder::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (!m_recording) {
        if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
            startRecording();
            return;
        }
        if ((key == Qt::Key_Backspace || key == Qt::Key_Delete) && m_shortcuts.hasShortcut(m_name)) {
            clear();
            return;
        }
        QWidget::keyPressEvent(event);
        return;
    }
    switch (key) {
    case Qt::Key_Escape: stopRecording(); return;
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Shift:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_AltGr:
    case Qt::Key_unknown: return;  // wait for the key that completes the combination
    default: break;
    }
    const Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
    const bool functionKey = key >= Qt::Key_F1 && key <= Qt::Key_F35;
    // A plain letter would take that key from every application.
    if (mods == Qt::NoModifier && !functionKey) return;
    if (mods == Qt::ShiftModifier && !functionKey) return;
    m_shortcuts.setShortcut(m_name, Shortcut{key, mods});
    stopRecording();
    Q_EMIT shortcutChanged();
}

QString ShortcutRecorder::displayText() const {
    if (m_recording) return m_prompt->text();
    const std::optional<Shortcut> stored = m_shortcuts.shortcut(m_name);
    return stored ? stored->toString() : m_prompt->text();
}

void ShortcutRecorder::paintEvent(QPaintEvent*) {
    // A rounded field that reads as a button on light and dark backgrounds alike; its
    // border takes the accent while it records or has the focus.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor text = palette().color(QPalette::WindowText);
    QColor fill = text;
    fill.setAlphaF(underMouse() || m_recording ? 0.1f : 0.06f);
    QColor border = text;
    border.setAlphaF(0.28f);
    if (m_recording || hasFocus()) border = palette().color(QPalette::Highlight);
    p.setPen(QPen(border, m_recording || hasFocus() ? 1.5 : 1));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
}

}  // namespace quillsong
