#pragma once
// The rounded card behind a history row: the selection colour at 30 % for the selected
// row, else the list's base colour at 70 % with a faint edge. A row paints it on every
// reload, so it is drawn once per look (colours and device pixel ratio) into a small
// picture and laid down from that picture's corners, edges and middle: a few blits
// where an antialiased path fill hands its spans to Qt's GUI thread pool and waits for
// them (long on a busy machine).
#include <QColor>
#include <QRect>

class QPainter;
class QPalette;

namespace quillsong {

struct HistoryRowCardLook {
    QColor fill;
    QColor edge;
};

HistoryRowCardLook historyRowCardLook(const QPalette& palette, bool selected);

// Paints the card into `rect`, from the kept pieces where the painter puts logical
// pixels on whole device pixels at a whole scale and the card is large enough, else
// as drawHistoryRowCardShape does.
void paintHistoryRowCard(QPainter& painter, const QRect& rect, const HistoryRowCardLook& look);

// The scale at which the painter puts logical pixels on whole device pixels (a whole
// scale, no rotation or shear, a whole offset), else 0: where a picture drawn once at
// that scale can be laid down again pixel for pixel.
int historyWholeDeviceScale(const QPainter& painter);

// The card's shape itself, drawn as a path: what the pieces are cut from.
void drawHistoryRowCardShape(QPainter& painter, const QRectF& rect, const HistoryRowCardLook& look);

}  // namespace quillsong
