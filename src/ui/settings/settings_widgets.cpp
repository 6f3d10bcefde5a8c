#include "ui/settings/settings_widgets.h"

#include "ui/common/ui_icons.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quillsong {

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
