// The history row's card laid down from its kept pieces against the same card drawn as
// a path: the same pixels (to two steps of rounding, where the edge is blended with the
// fill before the backdrop rather than after it) for both states, light and dark
// palettes, cards from the smallest the pieces serve to wide and tall ones, at whole
// and fractional scales and offsets, over a backdrop that is not one colour.
#include "ui/history/history_row_card.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cstdlib>

namespace quillsong::test {
namespace {

QPalette rowCardPalette(bool dark) {
    QPalette palette;
    palette.setColor(QPalette::Base, dark ? QColor(30, 30, 32) : QColor(255, 255, 255));
    palette.setColor(QPalette::Highlight, dark ? QColor(10, 132, 255) : QColor(0, 122, 255));
    palette.setColor(QPalette::WindowText, dark ? QColor(235, 235, 240) : QColor(20, 20, 20));
    return palette;
}

// A backdrop of stripes and a ramp, so that a piece laid in the wrong place or blended
// twice shows.
QImage rowCardBackdrop(QSize size, qreal scale) {
    QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x * 7) % 256, (y * 5) % 256, ((x + y) / 3 % 2) * 200 + 20));
    image.setDevicePixelRatio(scale);
    return image;
}

// The largest difference of a channel between the two pictures.
int largestChannelDifference(const QImage& a, const QImage& b) {
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return largest;
}

struct RowCardCase {
    QSize card;
    qreal scale;
    QPointF offset;
};

TEST(HistoryRowCard, PiecesPaintWhatThePathDraws) {
    const RowCardCase cases[] = {
        {{21, 21}, 1, {0, 0}},    {{22, 23}, 1, {3, 2}}, {{240, 64}, 1, {4, 4}}, {{331, 97}, 1, {7, 0}},
        {{240, 64}, 2, {4, 4}},   {{57, 40}, 2, {1, 9}}, {{240, 64}, 3, {2, 5}}, {{240, 64}, 1.5, {4, 4}},
        {{240, 64}, 1, {0.5, 0}}, {{20, 64}, 1, {4, 4}}, {{240, 12}, 2, {4, 4}},
    };
    for (const RowCardCase& c : cases)
        for (bool dark : {false, true})
            for (bool selected : {false, true}) {
                const HistoryRowCardLook look = historyRowCardLook(rowCardPalette(dark), selected);
                const QSize canvas = c.card + QSize(12, 12);
                QImage pieces = rowCardBackdrop(canvas, c.scale);
                QImage path = pieces.copy();
                path.setDevicePixelRatio(c.scale);
                {
                    QPainter p(&pieces);
                    p.translate(c.offset);
                    paintHistoryRowCard(p, QRect(QPoint(0, 0), c.card), look);
                }
                {
                    QPainter p(&path);
                    p.translate(c.offset);
                    drawHistoryRowCardShape(p, QRectF(QPointF(0, 0), c.card), look);
                }
                EXPECT_LE(largestChannelDifference(pieces, path), 2)
                    << c.card.width() << "x" << c.card.height() << " at " << c.scale << (dark ? " dark" : " light")
                    << (selected ? " selected" : " plain") << " offset " << c.offset.x() << "," << c.offset.y();
            }
}

// Kept looks are told apart: a card painted after many other looks is its own colour.
TEST(HistoryRowCard, EachLookKeepsItsOwnPieces) {
    QImage reference(QSize(100, 50), QImage::Format_ARGB32_Premultiplied);
    for (int round = 0; round < 2; ++round)
        for (int hue = 0; hue < 12; ++hue) {
            QPalette palette = rowCardPalette(false);
            palette.setColor(QPalette::Base, QColor::fromHsv(hue * 30, 200, 220));
            const HistoryRowCardLook look = historyRowCardLook(palette, hue % 2);
            QImage pieces = reference, path = reference;
            pieces.fill(Qt::white);
            path.fill(Qt::white);
            {
                QPainter p(&pieces);
                paintHistoryRowCard(p, pieces.rect(), look);
            }
            {
                QPainter p(&path);
                drawHistoryRowCardShape(p, path.rect(), look);
            }
            EXPECT_LE(largestChannelDifference(pieces, path), 2) << "hue " << hue << " round " << round;
        }
}

}  // namespace
}  // namespace quillsong::test
