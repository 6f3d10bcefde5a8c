#include "ui/common/card_background.h"

#include <QHash>
#include <QLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

namespace quillsong {
namespace {

struct CardBrushes {
    QBrush neutralFill, accentFill, neutralBorder, accentBorder;
    QColor shadow;
};

QBrush gradient(std::initializer_list<std::pair<qreal, QColor>> stops) {
    QLinearGradient g(0, 0, 1, 1);  // top-leading to bottom-trailing of any shape
    g.setCoordinateMode(QGradient::ObjectMode);
    for (const auto& [at, color] : stops) g.setColorAt(at, color);
    return QBrush(g);
}

QColor withAlpha(QColor c, qreal alpha) {
    c.setAlphaF(float(alpha));
    return c;
}

// One set per palette, shared by every card.
const CardBrushes& brushes(const QPalette& palette) {
    static QHash<QRgb, CardBrushes> cache;
    const QColor window = palette.color(QPalette::Window);
    const QColor accent = palette.color(QPalette::Highlight);
    const QRgb key = window.rgba() ^ (accent.rgba() << 1);
    auto found = cache.find(key);
    if (found != cache.end()) return *found;
    const QColor quaternary = withAlpha(palette.color(QPalette::WindowText), 0.18);
    CardBrushes b;
    b.neutralFill =
        gradient({{0, withAlpha(window, 0.6)}, {0.7, withAlpha(window, 0.55)}, {1, withAlpha(window, 0.3)}});
    b.accentFill = gradient({{0, withAlpha(accent, 0.3)}, {0.7, withAlpha(accent, 0.25)}, {1, withAlpha(window, 0.4)}});
    b.neutralBorder = gradient(
        {{0, withAlpha(quaternary, 0.5 * quaternary.alphaF())}, {1, withAlpha(quaternary, 0.3 * quaternary.alphaF())}});
    b.accentBorder = gradient({{0, withAlpha(accent, 0.4)}, {1, withAlpha(accent, 0.2)}});
    b.shadow = palette.color(QPalette::Shadow);
    return *cache.insert(key, b);
}

struct ShadowSpec {
    qreal opacity, radius, offset;
};
ShadowSpec shadowSpec(const CardStyle& s) { return s.isSelected ? ShadowSpec{0.15, 15, 8} : ShadowSpec{0.10, 10, 5}; }

}  // namespace

QMargins cardShadowMargins(const CardStyle& style) {
    const ShadowSpec s = shadowSpec(style);
    const int r = int(s.radius / 2);
    return QMargins(r, r, r, r + int(s.offset));
}

void paintCardBackground(QPainter& p, const QRectF& card, const CardStyle& style, const QPalette& palette) {
    const CardBrushes& b = brushes(palette);
    const ShadowSpec shadow = shadowSpec(style);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // A soft shadow: rings of falling opacity spread over the blur radius.
    p.setPen(Qt::NoPen);
    const int steps = 6;
    for (int i = steps; i >= 1; --i) {
        const qreal spread = shadow.radius / 2 * i / steps;
        QColor c = b.shadow;
        c.setAlphaF(float(shadow.opacity / steps));
        p.setBrush(c);
        p.drawRoundedRect(card.adjusted(-spread, -spread, spread, spread).translated(0, shadow.offset),
                          style.cornerRadius + spread, style.cornerRadius + spread);
    }
    // The window colour under the translucent fill, so the shadow does not show through.
    p.setBrush(palette.color(QPalette::Base));
    p.drawRoundedRect(card, style.cornerRadius, style.cornerRadius);
    p.setBrush(style.isSelected && style.useAccentGradientWhenSelected ? b.accentFill : b.neutralFill);
    p.drawRoundedRect(card, style.cornerRadius, style.cornerRadius);
    QPen border(style.isSelected ? b.accentBorder : b.neutralBorder, 1.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    p.setPen(border);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(card, style.cornerRadius, style.cornerRadius);
    p.restore();
}

CardBackground::CardBackground(CardStyle style, QWidget* parent) : QFrame(parent), m_style(style) {
    setContentsMargins(cardShadowMargins(m_style));
}

void CardBackground::setSelected(bool selected) {
    if (m_style.isSelected == selected) return;
    m_style.isSelected = selected;
    setContentsMargins(cardShadowMargins(m_style));
    update();
}

void CardBackground::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintCardBackground(p, QRectF(contentsRect()), m_style, palette());
}

CardButton::CardButton(qreal cornerRadius, QWidget* parent) : QPushButton(parent), m_cornerRadius(cornerRadius) {
    setCheckable(true);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setContentsMargins(cardShadowMargins(CardStyle{true, cornerRadius, false}));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QSize CardButton::sizeHint() const { return layout() ? layout()->totalSizeHint() : QPushButton::sizeHint(); }

QSize CardButton::minimumSizeHint() const {
    return layout() ? layout()->totalMinimumSize() : QPushButton::minimumSizeHint();
}

void CardButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const CardStyle style{isChecked(), m_cornerRadius, false};
    const QRectF card = QRectF(contentsRect()).adjusted(0.75, 0.75, -0.75, -0.75);
    paintCardBackground(p, card, style, palette());
    if (underMouse() && !isChecked()) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        QColor hover = palette().color(QPalette::WindowText);
        hover.setAlphaF(0.04f);
        p.setBrush(hover);
        p.drawRoundedRect(card, m_cornerRadius, m_cornerRadius);
    }
    if (hasFocus()) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(palette().color(QPalette::Highlight), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(card.adjusted(1, 1, -1, -1), m_cornerRadius - 1, m_cornerRadius - 1);
    }
}

}  // namespace quillsong
