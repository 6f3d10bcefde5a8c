#pragma once
// The background of the pages' cards and rows: a rounded rectangle with a neutral (or,
// selected, accent) gradient fill, a gradient border and a soft shadow below it. The
// gradients are built once per palette and shared; the shadow is painted, not an effect.
#include <QFrame>
#include <QPushButton>
#include <QRectF>

class QPainter;

namespace quillsong {

struct CardStyle {
    bool isSelected = false;
    qreal cornerRadius = 16;
    bool useAccentGradientWhenSelected = false;
};

// Room the shadow needs around a card's rectangle.
QMargins cardShadowMargins(const CardStyle& style);
// Paints the card into `card` (the shadow falls outside it, below).
void paintCardBackground(QPainter& painter, const QRectF& card, const CardStyle& style, const QPalette& palette);

// A frame whose background is the card; its content sits inside the shadow margins.
class CardBackground : public QFrame {
    Q_OBJECT
public:
    explicit CardBackground(CardStyle style = {}, QWidget* parent = nullptr);
    const CardStyle& style() const { return m_style; }
    void setSelected(bool selected);
    bool isSelected() const { return m_style.isSelected; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    CardStyle m_style;
};

// A checkable button drawn as a card (selected while checked) instead of the style's
// button; its content is a layout of its own inside the card. The margins leave room for
// the selected shadow, so cards in a row stay aligned whichever is selected.
class CardButton : public QPushButton {
    Q_OBJECT
public:
    explicit CardButton(qreal cornerRadius = 16, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    qreal m_cornerRadius;
};

}  // namespace quillsong
