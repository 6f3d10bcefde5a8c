#include "ui/settings/settings_widgets.h"

#include "ui/common/keyboard_shortcut_view.h"
#include "ui/common/ui_icons.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quillsong {

ShortcutRecorder::ShortcutRecorder(KeyboardShortcuts& shortcuts, const QString& name, QWidget* parent)
    : QWidget(parent), m_shortcuts(shortcuts), m_name(name) {
    setObjectName(QStringLiteral("shortcutRecorder_") + name);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Record shortcut"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 2, 2, 2);
    m_caps = new KeyboardShortcutView(std::nullopt, this);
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

QWidget* labelledRow(const QString& label, QWidget* value, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    auto* text = new QLabel(label, row);
    text->setTextFormat(Qt::PlainText);
    text->setBuddy(value);
    layout->addWidget(text);
    layout->addStretch();
    value->setParent(row);
    layout->addWidget(value);
    return row;
}

QWidget* labelWithInfoTipRow(const QString& label, const QString& message, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* text = new QLabel(label, row);
    text->setTextFormat(Qt::PlainText);
    layout->addWidget(text);
    layout->addWidget(new InfoTip(message, {}, row));
    layout->addStretch();
    return row;
}

QVBoxLayout* preparePage(QScrollArea* page, const QString& objectName, const QMargins& margins, int spacing) {
    page->setObjectName(objectName);
    page->setWidgetResizable(true);
    page->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(page);
    content->setBackgroundRole(QPalette::Base);
    content->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(margins);
    layout->setSpacing(spacing);
    page->setWidget(content);
    return layout;
}

void addPageHeader(QVBoxLayout* layout, const QString& title, const QString& description, Qt::Alignment alignment) {
    QWidget* parent = layout->parentWidget();
    auto* heading = new QLabel(title, parent);
    heading->setTextFormat(Qt::PlainText);
    QFont font = heading->font();
    font.setPointSizeF(font.pointSizeF() * 1.6);
    font.setBold(true);
    heading->setFont(font);
    layout->addWidget(heading, 0, alignment);
    auto* text = new QLabel(description, parent);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setForegroundRole(QPalette::PlaceholderText);
    text->setObjectName(QStringLiteral("pageSubtitle"));
    // The full width of the page, aligned within: a wrapped label given only its own
    // width by the layout is cut off instead of wrapping.
    text->setAlignment(alignment);
    layout->addWidget(text);
}

QMessageBox* makeAlert(QWidget* parent, QMessageBox*& slot, const QString& title, const QString& text,
                       std::function<void(QAbstractButton*)> closed) {
    if (slot) slot->deleteLater();
    auto* alert = new QMessageBox(QMessageBox::Information, title, text, QMessageBox::NoButton, parent);
    alert->setTextFormat(Qt::PlainText);
    slot = alert;
    QPointer<QMessageBox> guard(alert);
    QObject::connect(alert, &QMessageBox::finished, parent, [&slot, guard, closed = std::move(closed)] {
        if (!guard) return;
        QAbstractButton* pressed = guard->clickedButton();
        guard->deleteLater();
        if (slot == guard) slot = nullptr;
        if (closed) closed(pressed);
    });
    return alert;
}

QLabel* sectionHeading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.15);
    label->setFont(font);
    return label;
}

}  // namespace quillsong
