#include "ui/common/app_icon.h"

#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

namespace quillsong {
namespace {

// A rounded tile of `size` pixels filled with `fill`, with `glyph` drawn over it in white.
QPixmap drawTile(int size, const QBrush& fill, const std::function<void(QPainter&, qreal)>& glyph) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(0.04 * s, 0.04 * s, 0.92 * s, 0.92 * s), 0.22 * s, 0.22 * s);
    p.setBrush(Qt::white);
    glyph(p, s);
    return pixmap;
}

QPixmap drawIcon(int size) {
    QLinearGradient tile(0, 0, size, size);
    tile.setColorAt(0, QColor(0x4f, 0x46, 0xe5));
    tile.setColorAt(1, QColor(0x7c, 0x3a, 0xed));
    return drawTile(size, tile, [](QPainter& p, qreal s) {
        // A quill feather.
        QPainterPath feather;
        feather.moveTo(0.30 * s, 0.78 * s);
        feather.cubicTo(0.35 * s, 0.45 * s, 0.55 * s, 0.25 * s, 0.78 * s, 0.20 * s);
        feather.cubicTo(0.72 * s, 0.45 * s, 0.55 * s, 0.62 * s, 0.34 * s, 0.70 * s);
        feather.closeSubpath();
        p.drawPath(feather);
        // Sound waves beside the nib.
        QPen wave(Qt::white, qMax<qreal>(1.0, 0.035 * s), Qt::SolidLine, Qt::RoundCap);
        p.setPen(wave);
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(0.14 * s, 0.62 * s, 0.20 * s, 0.20 * s), 100 * 16, 110 * 16);
        p.drawArc(QRectF(0.08 * s, 0.56 * s, 0.32 * s, 0.32 * s), 105 * 16, 100 * 16);
    });
}

// A grey tile with four squares: an application without artwork of its own.
QPixmap drawGenericApplication(int size) {
    return drawTile(size, QColor(0x8e, 0x8e, 0x93), [](QPainter& p, qreal s) {
        for (qreal x : {0.26, 0.54})
            for (qreal y : {0.26, 0.54}) p.drawRoundedRect(QRectF(x * s, y * s, 0.2 * s, 0.2 * s), 0.04 * s, 0.04 * s);
    });
}

}  // namespace

QIcon genericApplicationIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 44, 48, 64, 128}) icon.addPixmap(drawGenericApplication(size));
    return icon;
}

QIcon desktopEntryIcon(const QString& iconKey) {
    QIcon icon;
    if (QFileInfo(iconKey).isAbsolute()) {
        if (QFileInfo::exists(iconKey)) icon = QIcon(iconKey);
    } else if (!iconKey.isEmpty()) {
        icon = QIcon::fromTheme(iconKey);
    }
    return icon.isNull() ? genericApplicationIcon() : icon;
}

QIcon quillsongIcon() {
    // Painted once per process; kept to the end, past the application object.
    static const QIcon* const icon = [] {
        auto* drawn = new QIcon;
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) drawn->addPixmap(drawIcon(size));
        return drawn;
    }();
    return *icon;
}

}  // namespace quillsong
