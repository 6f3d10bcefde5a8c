#include "ui/common/app_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace quillsong {
namespace {

QPixmap drawIcon(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    // Rounded tile.
    p.setPen(Qt::NoPen);
    QLinearGradient tile(0, 0, s, s);
    tile.setColorAt(0, QColor(0x4f, 0x46, 0xe5));
    tile.setColorAt(1, QColor(0x7c, 0x3a, 0xed));
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(0.04 * s, 0.04 * s, 0.92 * s, 0.92 * s), 0.22 * s, 0.22 * s);
    // A quill feather.
    QPainterPath feather;
    feather.moveTo(0.30 * s, 0.78 * s);
    feather.cubicTo(0.35 * s, 0.45 * s, 0.55 * s, 0.25 * s, 0.78 * s, 0.20 * s);
    feather.cubicTo(0.72 * s, 0.45 * s, 0.55 * s, 0.62 * s, 0.34 * s, 0.70 * s);
    feather.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(feather);
    // Sound waves beside the nib.
    QPen wave(Qt::white, qMax<qreal>(1.0, 0.035 * s), Qt::SolidLine, Qt::RoundCap);
    p.setPen(wave);
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(0.14 * s, 0.62 * s, 0.20 * s, 0.20 * s), 100 * 16, 110 * 16);
    p.drawArc(QRectF(0.08 * s, 0.56 * s, 0.32 * s, 0.32 * s), 105 * 16, 100 * 16);
    return pixmap;
}

}  // namespace

QIcon quillsongIcon() {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) icon.addPixmap(drawIcon(size));
    return icon;
}

}  // namespace quillsong
