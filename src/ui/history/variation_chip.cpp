#include "ui/history/variation_chip.h"

#include "ui/common/busy_spinner.h"
#include "ui/common/preset_icon_view.h"

#include <QPainter>

namespace quillsong {
namespace {
constexpr int kIconSize = 10;
constexpr int kIconGap = 4;
constexpr int kPlusSize = 9;
constexpr int kPlusGap = 3;

QColor withAlpha(QColor c, qreal alpha) {
    c.setAlphaF(float(alpha));
    return c;
}

void drawPlus(QPainter& p, const QRectF& r, const QColor& color) {
    p.setPen(QPen(color, std::max<qreal>(1.5, r.width() * 0.2), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(r.center().x(), r.top() + 1), QPointF(r.center().x(), r.bottom() - 1));
    p.drawLine(QPointF(r.left() + 1, r.center().y()), QPointF(r.right() - 1, r.center().y()));
}
}  // namespace

VariationChip::VariationChip(QWidget* parent) : QPushButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

VariationChip::VariationChip(const QString& title, const QString& icon, bool selected, bool generating, QWidget* parent)
    : VariationChip(parent) {
    setText(title);
    setAccessibleName(title);
    setCheckable(true);
    setChecked(selected);
    m_icon = icon;
    if (generating) {
        m_spinner = new BusySpinner(kIconSize + 2, this);
        m_spinner->setToolTip(QStringLiteral("Generating..."));
        setToolTip(QStringLiteral("Generating..."));
    }
}

VariationChip* VariationChip::makeAddChip(QWidget* parent) {
    auto* chip = new VariationChip(parent);
    chip->m_add = true;
    chip->setToolTip(QStringLiteral("New AI variation"));
    chip->setAccessibleName(QStringLiteral("New AI variation"));
    return chip;
}

QFont VariationChip::titleFont() const {
    QFont f = font();
    f.setPointSizeF(f.pointSizeF() * 12.0 / 13.0 + 0.5);
    f.setWeight(isChecked() ? QFont::DemiBold : QFont::Normal);
    return f;
}

int VariationChip::leadingWidth() const { return m_spinner || !m_icon.isEmpty() ? kIconSize + 2 + kIconGap : 0; }

QSize VariationChip::sizeHint() const {
    if (m_add) return QSize(8 + kIconSize + kPlusGap + kPlusSize + 8, QFontMetrics(titleFont()).height() + 10);
    const QFontMetrics metrics(titleFont());
    return QSize(10 + leadingWidth() + metrics.horizontalAdvance(text()) + 10, metrics.height() + 10);
}

void VariationChip::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    if (m_spinner) m_spinner->move(10, (height() - m_spinner->height()) / 2);
}

void VariationChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) p.setOpacity(0.45);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = r.height() / 2;
    const QColor accent = palette().color(QPalette::Highlight);
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    const bool selected = isChecked();
    QColor fill = selected ? withAlpha(accent, 0.15) : palette().color(QPalette::Base);
    if (isDown()) fill = fill.darker(108);
    p.setBrush(fill);
    p.setPen(QPen(selected ? withAlpha(accent, 0.5) : withAlpha(secondary, 0.2), 1));
    p.drawRoundedRect(r, radius, radius);
    if (hasFocus()) {
        p.setPen(QPen(accent, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    }
    if (m_add) {
        const qreal x = 8;
        paintPresetIcon(p, QRectF(x, 0, kIconSize, height()), QStringLiteral("sparkles"), kIconSize, secondary);
        drawPlus(p, QRectF(x + kIconSize + kPlusGap, (height() - kPlusSize) / 2.0, kPlusSize, kPlusSize), secondary);
        return;
    }
    const QColor ink = selected ? accent : palette().color(QPalette::WindowText);
    qreal x = 10;
    if (!m_spinner && !m_icon.isEmpty())
        paintPresetIcon(p, QRectF(x, 0, kIconSize + 2, height()), m_icon, kIconSize, ink);
    x += leadingWidth();
    p.setFont(titleFont());
    p.setPen(ink);
    p.drawText(QRectF(x, 0, width() - x - 10 + 1, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
               text());
}

}  // namespace quillsong
