#include "ui/common/preset_icon_view.h"

#include "ui/common/app_icon.h"

#include <QFile>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

namespace quillsong {
namespace {

const QString kAssetPrefix = QStringLiteral("asset:");
constexpr char32_t kFirstTextEmoji = 0x238D;
const QString kSparklesEmoji = QStringLiteral("✨");

QPen symbolPen(const QColor& color, const QRectF& r) {
    return QPen(color, std::max<qreal>(1.0, r.width() * 0.13), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void drawCheck(QPainter& p, const QRectF& r, const QColor& color) {
    p.setPen(symbolPen(color, r));
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(r.left() + r.width() * 0.18, r.top() + r.height() * 0.55);
    path.lineTo(r.left() + r.width() * 0.42, r.top() + r.height() * 0.78);
    path.lineTo(r.left() + r.width() * 0.84, r.top() + r.height() * 0.24);
    p.drawPath(path);
}

void drawCross(QPainter& p, const QRectF& r, const QColor& color) {
    p.setPen(symbolPen(color, r));
    const QRectF in = r.adjusted(r.width() * 0.22, r.height() * 0.22, -r.width() * 0.22, -r.height() * 0.22);
    p.drawLine(in.topLeft(), in.bottomRight());
    p.drawLine(in.topRight(), in.bottomLeft());
}

QPainterPath starPath(QPointF c, qreal radius) {
    QPainterPath path;
    path.moveTo(c.x(), c.y() - radius);
    path.quadTo(c, QPointF(c.x() + radius, c.y()));
    path.quadTo(c, QPointF(c.x(), c.y() + radius));
    path.quadTo(c, QPointF(c.x() - radius, c.y()));
    path.quadTo(c, QPointF(c.x(), c.y() - radius));
    return path;
}

// A filled badge with a knocked-out glyph drawn in `inner`. Only ever drawn onto the
// transparent layer of `drawSymbol`, where the knock-out leaves a hole, never onto a page.
void drawBadge(QPainter& p, const QPainterPath& badge, const QColor& color,
               const std::function<void(const QColor&)>& inner) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(badge);
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    inner(Qt::black);
    p.restore();
}

QPainterPath sealPath(const QRectF& r) {
    QPainterPath path;
    const QPointF c = r.center();
    const int points = 12;
    for (int i = 0; i <= 2 * points; ++i) {
        const qreal angle = M_PI * i / points - M_PI / 2;
        const qreal radius = (i % 2 == 0 ? 0.5 : 0.42) * r.width();
        const QPointF pt(c.x() + radius * std::cos(angle), c.y() + radius * std::sin(angle));
        if (i == 0) path.moveTo(pt);
        else path.lineTo(pt);
    }
    path.closeSubpath();
    return path;
}

QPainterPath heartPath(const QRectF& r) {
    QPainterPath heart;
    heart.moveTo(r.center().x(), r.bottom());
    heart.cubicTo(r.left() - r.width() * 0.1, r.top() + r.height() * 0.55, r.left() + r.width() * 0.1,
                  r.top() - r.height() * 0.2, r.center().x(), r.top() + r.height() * 0.25);
    heart.cubicTo(r.right() - r.width() * 0.1, r.top() - r.height() * 0.2, r.right() + r.width() * 0.1,
                  r.top() + r.height() * 0.55, r.center().x(), r.bottom());
    return heart;
}

QPainterPath octagonPath(const QRectF& r) {
    QPainterPath path;
    const QPointF c = r.center();
    for (int i = 0; i <= 8; ++i) {
        const qreal angle = M_PI / 4 * i + M_PI / 8;
        const QPointF pt(c.x() + 0.5 * r.width() * std::cos(angle), c.y() + 0.5 * r.width() * std::sin(angle));
        if (i == 0) path.moveTo(pt);
        else path.lineTo(pt);
    }
    return path;
}

// Points of `r` given as fractions of its size.
QPointF at(const QRectF& r, qreal x, qreal y) { return QPointF(r.left() + r.width() * x, r.top() + r.height() * y); }
QRectF part(const QRectF& r, qreal x, qreal y, qreal w, qreal h) {
    return QRectF(at(r, x, y), QSizeF(r.width() * w, r.height() * h));
}

QPainterPath shieldPath(const QRectF& r) {
    QPainterPath path;
    path.moveTo(at(r, 0.5, 0.06));
    path.cubicTo(at(r, 0.64, 0.16), at(r, 0.78, 0.2), at(r, 0.88, 0.2));
    path.cubicTo(at(r, 0.9, 0.56), at(r, 0.78, 0.8), at(r, 0.5, 0.95));
    path.cubicTo(at(r, 0.22, 0.8), at(r, 0.1, 0.56), at(r, 0.12, 0.2));
    path.cubicTo(at(r, 0.22, 0.2), at(r, 0.36, 0.16), at(r, 0.5, 0.06));
    path.closeSubpath();
    return path;
}

QPainterPath handPath(const QRectF& r) {
    QPainterPath hand;
    hand.addRoundedRect(part(r, 0.28, 0.44, 0.56, 0.5), r.width() * 0.2, r.width() * 0.2);
    const qreal finger = 0.12;
    const qreal tops[] = {0.16, 0.06, 0.1, 0.2};
    for (int i = 0; i < 4; ++i) {
        QPainterPath f;
        f.addRoundedRect(part(r, 0.28 + i * 0.14, tops[i], finger, 0.56 - tops[i]), r.width() * finger / 2,
                         r.width() * finger / 2);
        hand = hand.united(f);
    }
    QPainterPath thumb;
    thumb.addRoundedRect(QRectF(-r.width() * 0.06, -r.height() * 0.2, r.width() * 0.12, r.height() * 0.34),
                         r.width() * 0.06, r.width() * 0.06);
    QTransform place;
    place.translate(r.left() + r.width() * 0.2, r.top() + r.height() * 0.56);
    place.rotate(-35);
    return hand.united(place.map(thumb)).simplified();
}

// Outlined, or filled with its parts knocked out.
void drawOutlineOrFill(QPainter& p, const QPainterPath& shape, const QRectF& r, const QColor& color, bool filled,
                       const std::function<void(const QColor&)>& inner = {}) {
    if (filled) {
        drawBadge(p, shape, color, [&](const QColor& c) {
            if (inner) inner(c);
        });
        return;
    }
    QPen pen = symbolPen(color, r);
    pen.setWidthF(std::max<qreal>(1.0, r.width() * 0.08));
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
    if (inner) inner(color);
}

void drawKeyboard(QPainter& p, const QRectF& r, const QColor& color, bool filled) {
    QPainterPath body;
    body.addRoundedRect(part(r, 0.04, 0.2, 0.92, 0.6), r.width() * 0.1, r.width() * 0.1);
    drawOutlineOrFill(p, body, r, color, filled, [&](const QColor& c) {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        const qreal key = r.width() * 0.09;
        for (int row = 0; row < 2; ++row)
            for (int i = 0; i < 5; ++i)
                p.drawRoundedRect(QRectF(at(r, 0.17 + i * 0.14, 0.32 + row * 0.15), QSizeF(key, key)), key * 0.25,
                                  key * 0.25);
        p.drawRoundedRect(part(r, 0.3, 0.63, 0.4, 0.08), key * 0.25, key * 0.25);
    });
}

void drawMicrophone(QPainter& p, const QRectF& r, const QColor& color, bool filled) {
    QPainterPath capsule;
    capsule.addRoundedRect(part(r, 0.34, 0.04, 0.32, 0.56), r.width() * 0.16, r.width() * 0.16);
    drawOutlineOrFill(p, capsule, r, color, filled);
    QPen pen = symbolPen(color, r);
    pen.setWidthF(std::max<qreal>(1.0, r.width() * 0.08));
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawArc(part(r, 0.2, 0.22, 0.6, 0.56), 180 * 16, 180 * 16);
    p.drawLine(at(r, 0.5, 0.78), at(r, 0.5, 0.93));
    p.drawLine(at(r, 0.34, 0.94), at(r, 0.66, 0.94));
}

void drawWindows(QPainter& p, const QRectF& r, const QColor& color, bool filled) {
    QPen pen = symbolPen(color, r);
    pen.setWidthF(std::max<qreal>(1.0, r.width() * 0.08));
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const qreal radius = r.width() * 0.08;
    // The window behind shows only where the front one leaves it.
    QPainterPath back;
    back.moveTo(at(r, 0.3, 0.2));
    back.lineTo(at(r, 0.3, 0.14));
    back.lineTo(at(r, 0.92, 0.14));
    back.lineTo(at(r, 0.92, 0.62));
    back.lineTo(at(r, 0.78, 0.62));
    p.drawPath(back);
    QPainterPath front;
    front.addRoundedRect(part(r, 0.08, 0.32, 0.62, 0.52), radius, radius);
    drawOutlineOrFill(p, front, r, color, filled);
}

// An open tray with an arrow going into it (import, save) or out of it (export, share).
void drawTrayArrow(QPainter& p, const QRectF& r, const QColor& color, bool up) {
    p.setPen(symbolPen(color, r));
    p.setBrush(Qt::NoBrush);
    QPainterPath tray;
    tray.moveTo(at(r, 0.3, 0.4));
    tray.lineTo(at(r, 0.14, 0.4));
    tray.lineTo(at(r, 0.14, 0.92));
    tray.lineTo(at(r, 0.86, 0.92));
    tray.lineTo(at(r, 0.86, 0.4));
    tray.lineTo(at(r, 0.7, 0.4));
    p.drawPath(tray);
    const qreal tip = up ? 0.06 : 0.66;
    const qreal barbs = up ? 0.23 : 0.49;
    p.drawLine(at(r, 0.5, 0.06), at(r, 0.5, 0.66));
    p.drawLine(at(r, 0.33, barbs), at(r, 0.5, tip));
    p.drawLine(at(r, 0.67, barbs), at(r, 0.5, tip));
}

// Two arrows chasing each other round a rounded square (replacing one thing by another).
void drawSquareLoop(QPainter& p, const QRectF& r, const QColor& color) {
    p.setPen(symbolPen(color, r));
    p.setBrush(Qt::NoBrush);
    QPainterPath upper;
    upper.moveTo(at(r, 0.12, 0.6));
    upper.lineTo(at(r, 0.12, 0.42));
    upper.quadTo(at(r, 0.12, 0.26), at(r, 0.28, 0.26));
    upper.lineTo(at(r, 0.86, 0.26));
    QPainterPath lower;
    lower.moveTo(at(r, 0.88, 0.4));
    lower.lineTo(at(r, 0.88, 0.58));
    lower.quadTo(at(r, 0.88, 0.74), at(r, 0.72, 0.74));
    lower.lineTo(at(r, 0.14, 0.74));
    p.drawPath(upper);
    p.drawPath(lower);
    // Arrowheads: right at the top, left at the bottom.
    p.drawLine(at(r, 0.86, 0.26), at(r, 0.72, 0.12));
    p.drawLine(at(r, 0.86, 0.26), at(r, 0.72, 0.4));
    p.drawLine(at(r, 0.14, 0.74), at(r, 0.28, 0.6));
    p.drawLine(at(r, 0.14, 0.74), at(r, 0.28, 0.88));
}

using ColoredSymbol = std::function<void(QPainter&, const QRectF&, const QColor&)>;

const std::map<QString, ColoredSymbol>& builtInSymbols() {
    static const std::map<QString, ColoredSymbol> symbols = {
        {QStringLiteral("checkmark"), drawCheck},
        {QStringLiteral("xmark"), drawCross},
        {QStringLiteral("sparkles"),
         [](QPainter& p, const QRectF& r, const QColor& color) {
             p.setPen(Qt::NoPen);
             p.setBrush(color);
             p.drawPath(starPath(QPointF(r.left() + r.width() * 0.42, r.top() + r.height() * 0.55), r.width() * 0.36));
             p.drawPath(starPath(QPointF(r.left() + r.width() * 0.78, r.top() + r.height() * 0.22), r.width() * 0.18));
             p.drawPath(starPath(QPointF(r.left() + r.width() * 0.80, r.top() + r.height() * 0.80), r.width() * 0.13));
         }},
        {QStringLiteral("doc.on.doc"),
         [](QPainter& p, const QRectF& r, const QColor& color) {
             p.setPen(symbolPen(color, r));
             p.setBrush(Qt::NoBrush);
             const qreal w = r.width() * 0.56, h = r.height() * 0.66, radius = r.width() * 0.1;
             p.drawRoundedRect(QRectF(r.left() + r.width() * 0.1, r.top() + r.height() * 0.1, w, h), radius, radius);
             p.drawRoundedRect(QRectF(r.right() - r.width() * 0.1 - w, r.bottom() - r.height() * 0.1 - h, w, h), radius,
                               radius);
         }},
        {QStringLiteral("square.and.arrow.down"),
         [](QPainter& p, const QRectF& r, const QColor& c) { drawTrayArrow(p, r, c, false); }},
        {QStringLiteral("square.and.arrow.up"),
         [](QPainter& p, const QRectF& r, const QColor& c) { drawTrayArrow(p, r, c, true); }},
        {QStringLiteral("arrow.2.squarepath"), drawSquareLoop},
        {QStringLiteral("folder"),
         [](QPainter& p, const QRectF& r, const QColor& color) {
             p.setPen(symbolPen(color, r));
             p.setBrush(Qt::NoBrush);
             QPainterPath path;
             path.moveTo(r.left() + r.width() * 0.08, r.top() + r.height() * 0.22);
             path.lineTo(r.left() + r.width() * 0.4, r.top() + r.height() * 0.22);
             path.lineTo(r.left() + r.width() * 0.5, r.top() + r.height() * 0.34);
             path.lineTo(r.right() - r.width() * 0.08, r.top() + r.height() * 0.34);
             path.lineTo(r.right() - r.width() * 0.08, r.bottom() - r.height() * 0.16);
             path.lineTo(r.left() + r.width() * 0.08, r.bottom() - r.height() * 0.16);
             path.closeSubpath();
             p.drawPath(path);
         }},
        {QStringLiteral("arrow.clockwise"),
         [](QPainter& p, const QRectF& r, const QColor& color) {
             // Three quarters of a ring and a filled head: at 11 px the open quarter and
             // the head still tell it from a plain ring.
             p.setPen(QPen(color, std::max<qreal>(1.3, r.width() * 0.12), Qt::SolidLine, Qt::FlatCap));
             p.setBrush(Qt::NoBrush);
             const QRectF ring = r.adjusted(r.width() * 0.14, r.height() * 0.16, -r.width() * 0.14, -r.height() * 0.12);
             const qreal end = 100 * M_PI / 180;  // the head's end, left of the top
             p.drawArc(ring, 100 * 16, 260 * 16);
             const QPointF tail(ring.center().x() + ring.width() / 2 * std::cos(end),
                                ring.center().y() - ring.height() / 2 * std::sin(end));
             const QPointF along(std::sin(end), std::cos(end));    // clockwise
             const QPointF outward(std::cos(end), -std::sin(end));  // away from the centre
             const qreal head = r.width() * 0.3;
             p.setPen(Qt::NoPen);
             p.setBrush(color);
             p.drawPolygon(QPolygonF{tail + along * head, tail + outward * head * 0.75, tail - outward * head * 0.75});
         }},
        {QStringLiteral("heart.fill"),
         [](QPainter& p, const QRectF& r, const QColor& color) {
             p.setPen(Qt::NoPen);
             p.setBrush(color);
             p.drawPath(heartPath(r.adjusted(0, r.height() * 0.08, 0, -r.height() * 0.04)));
         }},
        {QStringLiteral("heart"),
         [](QPainter& p, const QRectF& r, const QColor& color) {
             p.setPen(QPen(color, std::max<qreal>(1.0, r.width() * 0.1), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
             p.setBrush(Qt::NoBrush);
             p.drawPath(heartPath(r.adjusted(1, r.height() * 0.1, -1, -r.height() * 0.06)));
         }},
        {QStringLiteral("magnifyingglass"),
         [](QPainter& p, const QRectF& r, const QColor& color) {
             p.setPen(symbolPen(color, r));
             p.setBrush(Qt::NoBrush);
             const QRectF lens(r.left() + r.width() * 0.1, r.top() + r.height() * 0.1, r.width() * 0.58,
                               r.height() * 0.58);
             p.drawEllipse(lens);
             p.drawLine(QPointF(lens.right() - lens.width() * 0.12, lens.bottom() - lens.height() * 0.12),
                        QPointF(r.right() - r.width() * 0.08, r.bottom() - r.height() * 0.08));
         }},
        {QStringLiteral("xmark.circle.fill"),
         [](QPainter& p, const QRectF& r, const QColor& color) {
             QPainterPath circle;
             circle.addEllipse(r);
             drawBadge(p, circle, color, [&](const QColor& c) { drawCross(p, r.adjusted(1, 1, -1, -1), c); });
         }},
        {QStringLiteral("checkmark.seal.fill"),
         [](QPainter& p, const QRectF& r, const QColor& color) {
             drawBadge(p, sealPath(r), color, [&](const QColor& c) { drawCheck(p, r.adjusted(2, 2, -2, -2), c); });
         }},
        {QStringLiteral("checkmark.circle.fill"),
         [](QPainter& p, const QRectF& r, const QColor& color) {
             QPainterPath circle;
             circle.addEllipse(r);
             drawBadge(p, circle, color, [&](const QColor& c) { drawCheck(p, r.adjusted(2, 2, -2, -2), c); });
         }},
        {QStringLiteral("xmark.octagon.fill"),
         [](QPainter& p, const QRectF& r, const QColor& color) {
             drawBadge(p, octagonPath(r), color, [&](const QColor& c) { drawCross(p, r.adjusted(1, 1, -1, -1), c); });
         }},
        {QStringLiteral("pencil.circle.fill"),
         [](QPainter& p, const QRectF& r, const QColor& color) {
             QPainterPath circle;
             circle.addEllipse(r);
             drawBadge(p, circle, color, [&](const QColor& c) {
                 // Drawn upright with its tip down, then turned to point down-left.
                 const qreal w = r.width() * 0.16;
                 QPainterPath pencil;
                 pencil.addRect(QRectF(-w / 2, -r.height() * 0.3, w, r.height() * 0.42));
                 QPainterPath tip;
                 tip.moveTo(-w / 2, r.height() * 0.14);
                 tip.lineTo(w / 2, r.height() * 0.14);
                 tip.lineTo(0, r.height() * 0.28);
                 tip.closeSubpath();
                 pencil.addPath(tip);
                 QTransform turn;
                 turn.translate(r.center().x(), r.center().y());
                 turn.rotate(45);
                 p.setPen(Qt::NoPen);
                 p.setBrush(c);
                 p.drawPath(turn.map(pencil));
             });
         }},
        {QStringLiteral("info.circle.fill"),
         [](QPainter& p, const QRectF& r, const QColor& color) {
             QPainterPath circle;
             circle.addEllipse(r);
             // The "i" is cut out at least 2 px wide and on whole pixels, so it still reads
             // as a letter, not a speck, in a 12 px disc on a 1x screen.
             drawBadge(p, circle, color, [&](const QColor& c) {
                 const qreal w = std::max<qreal>(2.0, std::round(r.width() * 0.18));
                 const qreal x = int(w) % 2 == 0 ? std::round(r.center().x()) : std::floor(r.center().x()) + 0.5;
                 p.setPen(QPen(c, w, Qt::SolidLine, Qt::FlatCap));
                 p.drawLine(QPointF(x, std::round(r.top() + r.height() * 0.5)),
                            QPointF(x, std::round(r.top() + r.height() * 0.82)));
                 p.setPen(Qt::NoPen);
                 p.setBrush(c);
                 const qreal dot = w * 1.25;
                 p.drawEllipse(QRectF(x - dot / 2, std::round(r.top() + r.height() * 0.15), dot, dot));
             });
         }},
        {QStringLiteral("command.circle"),
         [](QPainter& p, const QRectF& r, const QColor& color) {
             const qreal w = std::max<qreal>(1.0, r.width() * 0.075);
             p.setPen(QPen(color, w));
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(r.adjusted(w / 2, w / 2, -w / 2, -w / 2));
             // The command key's sign: a square whose corners end in loops.
             const QRectF square = part(r, 0.4, 0.4, 0.2, 0.2);
             const qreal loop = r.width() * 0.08;
             p.drawRect(square);
             for (const QPointF& corner :
                  {square.topLeft(), square.topRight(), square.bottomLeft(), square.bottomRight()}) {
                 const QPointF out((corner.x() < r.center().x() ? -loop : loop),
                                   (corner.y() < r.center().y() ? -loop : loop));
                 p.drawEllipse(corner + out, loop, loop);
             }
         }},
        {QStringLiteral("internaldrive"),
         [](QPainter& p, const QRectF& r, const QColor& color) {
             p.setPen(symbolPen(color, r));
             p.setBrush(Qt::NoBrush);
             const qreal radius = r.width() * 0.1;
             p.drawRoundedRect(part(r, 0.06, 0.26, 0.88, 0.48), radius, radius);
             p.drawPoint(at(r, 0.75, 0.5));
         }},
        {QStringLiteral("memorychip"),
         [](QPainter& p, const QRectF& r, const QColor& color) {
             const QPen pen = symbolPen(color, r);
             p.setPen(pen);
             p.setBrush(Qt::NoBrush);
             p.drawRect(part(r, 0.24, 0.24, 0.52, 0.52));
             for (qreal t : {0.38, 0.62}) {
                 p.drawLine(at(r, t, 0.04), at(r, t, 0.2));
                 p.drawLine(at(r, t, 0.8), at(r, t, 0.96));
                 p.drawLine(at(r, 0.04, t), at(r, 0.2, t));
                 p.drawLine(at(r, 0.8, t), at(r, 0.96, t));
             }
         }},
        {QStringLiteral("speedometer"),
         [](QPainter& p, const QRectF& r, const QColor& color) {
             p.setPen(symbolPen(color, r));
             p.setBrush(Qt::NoBrush);
             p.drawArc(part(r, 0.06, 0.14, 0.88, 0.88), 200 * 16, -220 * 16);
             p.drawLine(at(r, 0.5, 0.58), at(r, 0.72, 0.34));
         }},
        {QStringLiteral("circle"),
         [](QPainter& p, const QRectF& r, const QColor& color) {
             p.setPen(QPen(color, std::max<qreal>(1.0, r.width() * 0.08)));
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(r.adjusted(r.width() * 0.06, r.height() * 0.06, -r.width() * 0.06, -r.height() * 0.06));
         }},
        {QStringLiteral("display"),
         [](QPainter& p, const QRectF& r, const QColor& color) {
             p.setPen(symbolPen(color, r));
             p.setBrush(Qt::NoBrush);
             const qreal radius = r.width() * 0.08;
             p.drawRoundedRect(part(r, 0.06, 0.14, 0.88, 0.58), radius, radius);
             p.drawLine(at(r, 0.5, 0.74), at(r, 0.5, 0.86));
             p.drawLine(at(r, 0.3, 0.88), at(r, 0.7, 0.88));
         }},
        {QStringLiteral("mic.circle.fill"),
         [](QPainter& p, const QRectF& r, const QColor& color) {
             QPainterPath circle;
             circle.addEllipse(r);
             drawBadge(p, circle, color, [&](const QColor& c) {
                 p.setPen(QPen(c, std::max<qreal>(1.2, r.width() * 0.08), Qt::SolidLine, Qt::RoundCap));
                 p.setBrush(c);
                 const QRectF head = part(r, 0.39, 0.2, 0.22, 0.38);
                 p.drawRoundedRect(head, head.width() / 2, head.width() / 2);
                 p.setBrush(Qt::NoBrush);
                 p.drawArc(part(r, 0.3, 0.3, 0.4, 0.4), 180 * 16, 180 * 16);
                 p.drawLine(at(r, 0.5, 0.7), at(r, 0.5, 0.8));
             });
         }},
        {QStringLiteral("list.number"),
         [](QPainter& p, const QRectF& r, const QColor& color) {
             p.setPen(symbolPen(color, r));
             for (int i = 0; i < 3; ++i) {
                 const qreal y = 0.2 + 0.3 * i;
                 p.drawPoint(at(r, 0.12, y));
                 p.drawLine(at(r, 0.36, y), at(r, 0.9, y));
             }
         }},
        {QStringLiteral("waveform"),
         [](QPainter& p, const QRectF& r, const QColor& color) {
             p.setPen(symbolPen(color, r));
             const qreal heights[] = {0.3, 0.65, 0.95, 0.5, 0.8, 0.35};
             for (int i = 0; i < 6; ++i) {
                 const qreal x = r.left() + r.width() * (0.1 + 0.16 * i);
                 const qreal half = r.height() * heights[i] / 2;
                 p.drawLine(QPointF(x, r.center().y() - half), QPointF(x, r.center().y() + half));
             }
         }},
        {QStringLiteral("calendar"),
         [](QPainter& p, const QRectF& r, const QColor& color) {
             p.setPen(symbolPen(color, r));
             p.setBrush(Qt::NoBrush);
             const QRectF page = r.adjusted(r.width() * 0.1, r.height() * 0.18, -r.width() * 0.1, -r.height() * 0.08);
             p.drawRoundedRect(page, r.width() * 0.12, r.width() * 0.12);
             p.drawLine(QPointF(page.left(), page.top() + page.height() * 0.3),
                        QPointF(page.right(), page.top() + page.height() * 0.3));
             p.drawLine(QPointF(r.left() + r.width() * 0.32, r.top() + r.height() * 0.08),
                        QPointF(r.left() + r.width() * 0.32, r.top() + r.height() * 0.26));
             p.drawLine(QPointF(r.right() - r.width() * 0.32, r.top() + r.height() * 0.08),
                        QPointF(r.right() - r.width() * 0.32, r.top() + r.height() * 0.26));
         }},
        {QStringLiteral("hourglass"),
         [](QPainter& p, const QRectF& r, const QColor& color) {
             p.setPen(symbolPen(color, r));
             p.setBrush(Qt::NoBrush);
             const qreal l = r.left() + r.width() * 0.22, rt = r.right() - r.width() * 0.22;
             const qreal t = r.top() + r.height() * 0.1, b = r.bottom() - r.height() * 0.1;
             p.drawLine(QPointF(l - r.width() * 0.06, t), QPointF(rt + r.width() * 0.06, t));
             p.drawLine(QPointF(l - r.width() * 0.06, b), QPointF(rt + r.width() * 0.06, b));
             QPainterPath glass;
             glass.moveTo(l, t);
             glass.lineTo(rt, t);
             glass.lineTo(r.center().x() + r.width() * 0.04, r.center().y());
             glass.lineTo(rt, b);
             glass.lineTo(l, b);
             glass.lineTo(r.center().x() - r.width() * 0.04, r.center().y());
             glass.closeSubpath();
             p.drawPath(glass);
         }},
        {QStringLiteral("character.bubble"),
         [](QPainter& p, const QRectF& r, const QColor& color) {
             p.setPen(symbolPen(color, r));
             p.setBrush(Qt::NoBrush);
             const QRectF bubble =
                 r.adjusted(r.width() * 0.06, r.height() * 0.1, -r.width() * 0.06, -r.height() * 0.26);
             QPainterPath path;
             path.addRoundedRect(bubble, r.width() * 0.2, r.width() * 0.2);
             p.drawPath(path);
             p.drawLine(QPointF(r.left() + r.width() * 0.3, bubble.bottom()),
                        QPointF(r.left() + r.width() * 0.22, r.bottom() - r.height() * 0.06));
             QFont f = p.font();
             f.setPixelSize(std::max(1, qRound(bubble.height() * 0.7)));
             f.setBold(true);
             p.setFont(f);
             p.drawText(bubble, Qt::AlignCenter, QStringLiteral("A"));
         }},
        {QStringLiteral("text.bubble.fill"),
         [](QPainter& p, const QRectF& r, const QColor& color) {
             const QRectF bubble =
                 r.adjusted(r.width() * 0.06, r.height() * 0.1, -r.width() * 0.06, -r.height() * 0.26);
             QPainterPath path;
             path.addRoundedRect(bubble, r.width() * 0.2, r.width() * 0.2);
             QPainterPath tail;
             tail.moveTo(r.left() + r.width() * 0.24, bubble.bottom() - 1);
             tail.lineTo(r.left() + r.width() * 0.2, r.bottom() - r.height() * 0.04);
             tail.lineTo(r.left() + r.width() * 0.46, bubble.bottom() - 1);
             tail.closeSubpath();
             drawBadge(p, path.united(tail), color, [&](const QColor& c) {
                 QPen pen = symbolPen(c, r);
                 pen.setWidthF(pen.widthF() * 0.8);
                 p.setPen(pen);
                 for (qreal f : {0.38, 0.62})
                     p.drawLine(QPointF(bubble.left() + bubble.width() * 0.24, bubble.top() + bubble.height() * f),
                                QPointF(bubble.right() - bubble.width() * 0.24, bubble.top() + bubble.height() * f));
             });
         }},
        {QStringLiteral("bolt.fill"),
         [](QPainter& p, const QRectF& r, const QColor& color) {
             p.setPen(Qt::NoPen);
             p.setBrush(color);
             QPainterPath bolt;
             bolt.moveTo(r.left() + r.width() * 0.58, r.top() + r.height() * 0.04);
             bolt.lineTo(r.left() + r.width() * 0.2, r.top() + r.height() * 0.56);
             bolt.lineTo(r.left() + r.width() * 0.48, r.top() + r.height() * 0.56);
             bolt.lineTo(r.left() + r.width() * 0.4, r.bottom() - r.height() * 0.04);
             bolt.lineTo(r.right() - r.width() * 0.2, r.top() + r.height() * 0.42);
             bolt.lineTo(r.left() + r.width() * 0.52, r.top() + r.height() * 0.42);
             bolt.closeSubpath();
             p.drawPath(bolt);
         }},
        {QStringLiteral("wand.and.sparkles"),
         [](QPainter& p, const QRectF& r, const QColor& color) {
             p.setPen(symbolPen(color, r));
             p.drawLine(QPointF(r.left() + r.width() * 0.12, r.bottom() - r.height() * 0.12),
                        QPointF(r.left() + r.width() * 0.62, r.top() + r.height() * 0.38));
             p.setPen(Qt::NoPen);
             p.setBrush(color);
             p.drawPath(starPath(QPointF(r.left() + r.width() * 0.72, r.top() + r.height() * 0.26), r.width() * 0.2));
             p.drawPath(starPath(QPointF(r.left() + r.width() * 0.3, r.top() + r.height() * 0.2), r.width() * 0.12));
             p.drawPath(
                 starPath(QPointF(r.right() - r.width() * 0.14, r.bottom() - r.height() * 0.3), r.width() * 0.1));
         }},
        {QStringLiteral("play.fill"),
         [](QPainter& p, const QRectF& r, const QColor& color) {
             p.setPen(Qt::NoPen);
             p.setBrush(color);
             QPainterPath tri;
             tri.moveTo(r.left() + r.width() * 0.26, r.top() + r.height() * 0.16);
             tri.lineTo(r.right() - r.width() * 0.14, r.center().y());
             tri.lineTo(r.left() + r.width() * 0.26, r.bottom() - r.height() * 0.16);
             tri.closeSubpath();
             p.drawPath(tri);
         }},
        {QStringLiteral("pause.fill"),
         [](QPainter& p, const QRectF& r, const QColor& color) {
             p.setPen(Qt::NoPen);
             p.setBrush(color);
             const qreal w = r.width() * 0.22, h = r.height() * 0.68, top = r.top() + r.height() * 0.16;
             p.drawRoundedRect(QRectF(r.left() + r.width() * 0.2, top, w, h), w * 0.3, w * 0.3);
             p.drawRoundedRect(QRectF(r.right() - r.width() * 0.2 - w, top, w, h), w * 0.3, w * 0.3);
         }},
        {QStringLiteral("exclamationmark.circle.fill"),
         [](QPainter& p, const QRectF& r, const QColor& color) {
             QPainterPath circle;
             circle.addEllipse(r);
             drawBadge(p, circle, color, [&](const QColor& c) {
                 p.setPen(symbolPen(c, r));
                 p.drawLine(QPointF(r.center().x(), r.top() + r.height() * 0.24),
                            QPointF(r.center().x(), r.top() + r.height() * 0.56));
                 p.drawPoint(QPointF(r.center().x(), r.top() + r.height() * 0.76));
             });
         }},
        {QStringLiteral("xmark.seal.fill"),
         [](QPainter& p, const QRectF& r, const QColor& color) {
             drawBadge(p, sealPath(r), color, [&](const QColor& c) { drawCross(p, r.adjusted(2, 2, -2, -2), c); });
         }},
        {QStringLiteral("shield.lefthalf.filled"),
         [](QPainter& p, const QRectF& r, const QColor& color) {
             const QPainterPath shield = shieldPath(r);
             p.setPen(Qt::NoPen);
             p.setBrush(color);
             QPainterPath left;
             left.addRect(QRectF(r.topLeft(), QSizeF(r.width() / 2, r.height())));
             p.drawPath(shield.intersected(left));
             QPen pen = symbolPen(color, r);
             pen.setWidthF(std::max<qreal>(1.0, r.width() * 0.08));
             p.setPen(pen);
             p.setBrush(Qt::NoBrush);
             p.drawPath(shield);
         }},
        {QStringLiteral("keyboard"),
         [](QPainter& p, const QRectF& r, const QColor& c) { drawKeyboard(p, r, c, false); }},
        {QStringLiteral("keyboard.fill"),
         [](QPainter& p, const QRectF& r, const QColor& c) { drawKeyboard(p, r, c, true); }},
        {QStringLiteral("mic"), [](QPainter& p, const QRectF& r, const QColor& c) { drawMicrophone(p, r, c, false); }},
        {QStringLiteral("mic.fill"),
         [](QPainter& p, const QRectF& r, const QColor& c) { drawMicrophone(p, r, c, true); }},
        {QStringLiteral("hand.raised"),
         [](QPainter& p, const QRectF& r, const QColor& c) { drawOutlineOrFill(p, handPath(r), r, c, false); }},
        {QStringLiteral("hand.raised.fill"),
         [](QPainter& p, const QRectF& r, const QColor& c) { drawOutlineOrFill(p, handPath(r), r, c, true); }},
        {QStringLiteral("rectangle.on.rectangle"),
         [](QPainter& p, const QRectF& r, const QColor& c) { drawWindows(p, r, c, false); }},
        {QStringLiteral("rectangle.on.rectangle.fill"),
         [](QPainter& p, const QRectF& r, const QColor& c) { drawWindows(p, r, c, true); }},
        {QStringLiteral("character.book.closed.fill"),
         [](QPainter& p, const QRectF& r, const QColor& color) {
             const QRectF cover =
                 r.adjusted(r.width() * 0.16, r.height() * 0.06, -r.width() * 0.12, -r.height() * 0.06);
             QPainterPath book;
             book.addRoundedRect(cover, r.width() * 0.1, r.width() * 0.1);
             drawBadge(p, book, color, [&](const QColor& c) {
                 QPen pen = symbolPen(c, r);
                 pen.setWidthF(pen.widthF() * 0.7);
                 p.setPen(pen);
                 p.drawLine(QPointF(cover.left() + cover.width() * 0.18, cover.top()),
                            QPointF(cover.left() + cover.width() * 0.18, cover.bottom()));
                 QFont f = p.font();
                 f.setPixelSize(std::max(1, qRound(cover.height() * 0.46)));
                 f.setBold(true);
                 p.setFont(f);
                 p.drawText(cover.adjusted(cover.width() * 0.22, 0, 0, 0), Qt::AlignCenter, QStringLiteral("A"));
             });
         }},
        {QStringLiteral("globe"),
         [](QPainter& p, const QRectF& r, const QColor& color) {
             QPen pen = symbolPen(color, r);
             pen.setWidthF(std::max<qreal>(1.0, r.width() * 0.09));
             p.setPen(pen);
             p.setBrush(Qt::NoBrush);
             const QRectF in = r.adjusted(0.5, 0.5, -0.5, -0.5);
             p.drawEllipse(in);
             p.drawEllipse(QRectF(in.center().x() - in.width() * 0.22, in.top(), in.width() * 0.44, in.height()));
             p.drawLine(QPointF(in.left(), in.center().y()), QPointF(in.right(), in.center().y()));
         }},
        {QStringLiteral("app.fill"),
         [](QPainter& p, const QRectF& r, const QColor& color) {
             p.setPen(Qt::NoPen);
             p.setBrush(color);
             p.drawRoundedRect(r.adjusted(r.width() * 0.06, r.height() * 0.06, -r.width() * 0.06, -r.height() * 0.06),
                               r.width() * 0.24, r.height() * 0.24);
         }},
        {QStringLiteral("camera.viewfinder"),
         [](QPainter& p, const QRectF& r, const QColor& color) {
             p.setPen(symbolPen(color, r));
             p.setBrush(Qt::NoBrush);
             const qreal c = r.width() * 0.28;  // corner arm
             const QRectF in = r.adjusted(1, 1, -1, -1);
             for (const QPointF& corner : {in.topLeft(), in.topRight(), in.bottomLeft(), in.bottomRight()}) {
                 const qreal dx = corner.x() < in.center().x() ? c : -c;
                 const qreal dy = corner.y() < in.center().y() ? c : -c;
                 p.drawLine(corner, corner + QPointF(dx, 0));
                 p.drawLine(corner, corner + QPointF(0, dy));
             }
             p.drawEllipse(in.center(), in.width() * 0.16, in.height() * 0.16);
         }},
        {QStringLiteral("exclamationmark.triangle.fill"),
         [](QPainter& p, const QRectF& r, const QColor& color) {
             QPainterPath tri;
             tri.moveTo(r.center().x(), r.top() + r.height() * 0.05);
             tri.lineTo(r.right(), r.bottom() - r.height() * 0.08);
             tri.lineTo(r.left(), r.bottom() - r.height() * 0.08);
             tri.closeSubpath();
             drawBadge(p, tri, color, [&](const QColor& c) {
                 p.setPen(symbolPen(c, r));
                 p.drawLine(QPointF(r.center().x(), r.top() + r.height() * 0.35),
                            QPointF(r.center().x(), r.top() + r.height() * 0.6));
                 p.drawPoint(QPointF(r.center().x(), r.top() + r.height() * 0.76));
             });
         }},
    };
    return symbols;
}

QIcon assetImage(const QString& name) {
    if (name == QLatin1String("QuillsongIcon")) return quillsongIcon();
    if (name.isEmpty()) return {};
    const QString path = QStringLiteral(":/assets/") + name;
    if (QFile::exists(path)) return QIcon(path);
    if (QFile::exists(path + QStringLiteral(".svg"))) return QIcon(path + QStringLiteral(".svg"));
    return {};
}

QRectF squareIn(const QRectF& frame, qreal size) {
    return QRectF(frame.center().x() - size / 2, frame.center().y() - size / 2, size, size);
}

void drawEmojiText(QPainter& painter, const QRectF& frame, const QString& text, qreal size, const QColor& color) {
    QFont font = emojiFont(painter.font());
    font.setPixelSize(std::max(1, qRound(size)));
    font.setWeight(QFont::Normal);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(frame, Qt::AlignCenter | Qt::TextSingleLine, text);
}

// Every built-in symbol is drawn on a transparent layer first, then laid over whatever
// lies below, so a badge's cut-out glyph shows the page through it on any background.
void drawSymbol(QPainter& painter, const QRectF& target, const ColoredSymbol& draw, const QColor& color) {
    const QTransform& world = painter.worldTransform();
    const qreal scale = (painter.device() ? painter.device()->devicePixelRatioF() : 1.0) *
                        std::max<qreal>(1.0, std::hypot(world.m11(), world.m12()));
    const int side = std::max(1, qCeil(target.width() * scale));
    QImage layer(side, side, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(side / target.width(), side / target.height());
        draw(p, QRectF(QPointF(0, 0), target.size()), color);
    }
    painter.drawImage(target, layer);
}

void drawImage(QPainter& painter, const QRectF& frame, const QIcon& image, qreal size) {
    const QRectF target = squareIn(frame, size);
    const int px = std::max(1, qRound(size * painter.device()->devicePixelRatioF()));
    painter.drawPixmap(target, image.pixmap(px, px), QRectF());
}

}  // namespace

QFont emojiFont(const QFont& base) {
    QFont font = base;
    QStringList families{QStringLiteral("Noto Color Emoji")};
    families += base.families().isEmpty() ? QStringList{base.family()} : base.families();
    font.setFamilies(families);
    return font;
}

PresetIconKind presetIconKind(const QString& icon) {
    if (icon.startsWith(kAssetPrefix)) return PresetIconKind::asset;
    if (!icon.isEmpty()) {
        const char32_t first = icon.at(0).isHighSurrogate() && icon.size() > 1
                                   ? QChar::surrogateToUcs4(icon.at(0), icon.at(1))
                                   : icon.at(0).unicode();
        if (u_hasBinaryProperty(static_cast<UChar32>(first), UCHAR_EMOJI) && first >= kFirstTextEmoji)
            return PresetIconKind::emoji;
    }
    return PresetIconKind::symbol;
}

IconSource presetIconSource(const QString& icon) {
    // The AI sparkles (the default preset icon and the recorder's Power Mode button) are
    // drawn by us, so they show without a colour emoji font.
    if (icon == kSparklesEmoji) return IconSource::builtInSymbol;
    switch (presetIconKind(icon)) {
    case PresetIconKind::asset:
        return assetImage(icon.mid(kAssetPrefix.size())).isNull() ? IconSource::nothing : IconSource::assetImage;
    case PresetIconKind::emoji: return IconSource::emojiText;
    case PresetIconKind::symbol: break;
    }
    if (builtInSymbols().count(icon)) return IconSource::builtInSymbol;
    if (!icon.isEmpty() && QIcon::hasThemeIcon(icon)) return IconSource::themeSymbol;
    return IconSource::nothing;
}

void paintPresetIcon(QPainter& painter, const QRectF& frame, const QString& icon, qreal size, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    switch (presetIconSource(icon)) {
    case IconSource::assetImage: drawImage(painter, frame, assetImage(icon.mid(kAssetPrefix.size())), size); break;
    case IconSource::emojiText: drawEmojiText(painter, frame, icon, size, color); break;
    case IconSource::builtInSymbol:
        drawSymbol(painter, squareIn(frame, size),
                   builtInSymbols().at(icon == kSparklesEmoji ? QStringLiteral("sparkles") : icon), color);
        break;
    case IconSource::themeSymbol: drawImage(painter, frame, QIcon::fromTheme(icon), size); break;
    case IconSource::nothing: break;
    }
    painter.restore();
}

void paintModeIcon(QPainter& painter, const QRectF& frame, const QString& emoji, qreal size, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (!emoji.isEmpty()) {
        drawEmojiText(painter, frame, emoji, size, color);
    } else {
        const QRectF target = squareIn(frame, size);
        QPainterPath clip;
        clip.addRoundedRect(target, size * 0.2, size * 0.2);
        painter.setClipPath(clip);
        drawImage(painter, frame, quillsongIcon(), size);
    }
    painter.restore();
}

PresetIconView::PresetIconView(QString icon, qreal size, QWidget* parent)
    : QWidget(parent), m_icon(std::move(icon)), m_size(size) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void PresetIconView::setIcon(const QString& icon) {
    if (icon == m_icon) return;
    m_icon = icon;
    update();
}

void PresetIconView::setColor(const QColor& color) {
    if (color == m_color) return;
    m_color = color;
    update();
}

QSize PresetIconView::sizeHint() const { return QSize(qCeil(m_size), qCeil(m_size)); }

void PresetIconView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintPresetIcon(painter, rect(), m_icon, m_size, m_color);
}

ModeIconView::ModeIconView(QString emoji, qreal size, QWidget* parent)
    : QWidget(parent), m_emoji(std::move(emoji)), m_size(size) {}

QSize ModeIconView::sizeHint() const { return QSize(qCeil(m_size), qCeil(m_size)); }

void ModeIconView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintModeIcon(painter, rect(), m_emoji, m_size, palette().color(QPalette::WindowText));
}

QIcon presetIconImage(const QString& icon, int size, const QColor& color, const QColor& hoverColor) {
    QIcon result;
    const auto drawn = [&](qreal scale, const QColor& in) {
        QPixmap pixmap(QSize(size, size) * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        paintPresetIcon(painter, QRectF(0, 0, size, size), icon, size, in);
        painter.end();
        return pixmap;
    };
    for (const qreal scale : {1.0, 2.0}) {
        result.addPixmap(drawn(scale, color));
        if (hoverColor.isValid()) result.addPixmap(drawn(scale, hoverColor), QIcon::Active);
    }
    return result;
}

}  // namespace quillsong
