#include "ui/common/divider.h"

#include <QPainter>

namespace quillsong {

Divider::Divider(Qt::Orientation orientation, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("divider"));
    setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    if (orientation == Qt::Horizontal) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
}

QColor Divider::lineColor() const {
    QColor color = palette().color(QPalette::WindowText);
    color.setAlphaF(0.14f);
    return color;
}

void Divider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(contentsRect(), lineColor());
}

}  // namespace quillsong
