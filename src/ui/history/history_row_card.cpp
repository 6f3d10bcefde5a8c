#include "ui/history/history_row_card.h"

#include <QImage>
#include <QList>
#include <QPainter>
#include <QPalette>

#include <cmath>

namespace quillsong {

namespace {
constexpr qreal kRowCardRadius = 8;
// How far a corner's curve (and its antialiased edge) reaches into the card, in
// logical pixels; beyond it every line of the card is the same to its middle.
constexpr int kRowCardCorner = 10;
// The picture the pieces are cut from: two corners and one line of middle between them.
constexpr int kRowCardPieceSize = 2 * kRowCardCorner + 1;
// Looks kept: two states in a palette or two, at a scale or two.
constexpr qsizetype kRowCardLooksKept = 8;

struct RowCardPieces {
    QRgba64 fill;
    QRgba64 edge;
    int scale;
    QImage picture;
};

// Painting happens on the GUI thread only.
QList<RowCardPieces>& keptRowCardPieces() {
    static QList<RowCardPieces> kept;
    return kept;
}

const QImage& rowCardPicture(const HistoryRowCardLook& look, int scale) {
    QList<RowCardPieces>& kept = keptRowCardPieces();
    for (qsizetype i = 0; i < kept.size(); ++i)
        if (kept[i].scale == scale && kept[i].fill == look.fill.rgba64() && kept[i].edge == look.edge.rgba64()) {
            if (i > 0) kept.move(i, 0);
            return kept.first().picture;
        }
    QImage picture(kRowCardPieceSize * scale, kRowCardPieceSize * scale, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(scale);
    picture.fill(Qt::transparent);
    {
        QPainter p(&picture);
        drawHistoryRowCardShape(p, QRectF(0, 0, kRowCardPieceSize, kRowCardPieceSize), look);
    }
    if (kept.size() >= kRowCardLooksKept) kept.removeLast();
    kept.prepend({look.fill.rgba64(), look.edge.rgba64(), scale, std::move(picture)});
    return kept.first().picture;
}

bool isWhole(qreal value) { return std::abs(value - std::round(value)) < 1e-9; }
}  // namespace

int historyWholeDeviceScale(const QPainter& painter) {
    const QTransform& t = painter.deviceTransform();
    if (t.type() > QTransform::TxScale || t.m11() != t.m22() || t.m11() < 1 || !isWhole(t.m11())) return 0;
    if (!isWhole(t.dx()) || !isWhole(t.dy())) return 0;
    return int(std::round(t.m11()));
}

HistoryRowCardLook historyRowCardLook(const QPalette& palette, bool selected) {
    HistoryRowCardLook look;
    look.fill = palette.color(selected ? QPalette::Highlight : QPalette::Base);
    look.fill.setAlphaF(selected ? 0.3f : 0.7f);
    look.edge = palette.color(QPalette::WindowText);
    look.edge.setAlphaF(selected ? 0.0f : 0.06f);
    return look;
}

void drawHistoryRowCardShape(QPainter& painter, const QRectF& rect, const HistoryRowCardLook& look) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(look.edge, 1));
    painter.setBrush(look.fill);
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), kRowCardRadius, kRowCardRadius);
    painter.restore();
}

void paintHistoryRowCard(QPainter& painter, const QRect& rect, const HistoryRowCardLook& look) {
    const int scale = historyWholeDeviceScale(painter);
    if (!scale || rect.width() < kRowCardPieceSize || rect.height() < kRowCardPieceSize) {
        drawHistoryRowCardShape(painter, rect, look);
        return;
    }
    const QImage& picture = rowCardPicture(look, scale);
    const int c = kRowCardCorner;
    const int middleWidth = rect.width() - 2 * c;
    const int middleHeight = rect.height() - 2 * c;
    // Columns and rows of the target (logical) and of the picture (its own pixels).
    const int targetX[] = {rect.left(), rect.left() + c, rect.right() + 1 - c};
    const int targetY[] = {rect.top(), rect.top() + c, rect.bottom() + 1 - c};
    const int targetW[] = {c, middleWidth, c};
    const int targetH[] = {c, middleHeight, c};
    const int sourceAt[] = {0, c * scale, (c + 1) * scale};
    const int sourceLength[] = {c * scale, 1, c * scale};
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            painter.drawImage(QRect(targetX[column], targetY[row], targetW[column], targetH[row]), picture,
                              QRect(sourceAt[column], sourceAt[row], sourceLength[column], sourceLength[row]));
    painter.restore();
}

}  // namespace quillsong
