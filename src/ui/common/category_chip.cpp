#include "ui/common/category_chip.h"

#include "ui/common/preset_icon_view.h"

#include <QPainter>

namespace quillsong {
namespace {
constexpr int kIconSize = 9;
constexpr int kGap = 3;
}  // namespace

CategoryChip::CategoryChip(const QString& title, const QString& icon, bool isSelected, QWidget* parent)
    : QAbstractButton(parent), m_icon(icon), m_selected(isSelected) {
    setText(title);
    setObjectName(QStringLiteral("categoryChip"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(title);
    setCheckable(false);
}

void CategoryChip::setSelected(bool selected) {
    if (m_selected == selected) return;
    m_selected = selected;
    updateGeometry();
    update();
}

QFont CategoryChip::chipFont() const {
    QFont f = font();
    f.setPointSizeF(11);
    f.setWeight(m_selected ? QFont::DemiBold : QFont::Normal);
    return f;
}

QSize CategoryChip::sizeHint() const {
    const QFontMetrics fm(chipFont());
    int w = fm.horizontalAdvance(text()) + 20;
    if (!m_icon.isEmpty()) w += kIconSize + 4 + kGap;
    return QSize(w, fm.height() + 10);
}

void CategoryChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = r.height() / 2;
    const QColor accent = palette().color(QPalette::Highlight);
    QColor outline = palette().color(QPalette::PlaceholderText);
    outline.setAlphaF(0.2f);
    p.setPen(m_selected ? QPen(Qt::NoPen) : QPen(outline, 1));
    p.setBrush(m_selected ? accent : palette().color(QPalette::Base));
    p.drawRoundedRect(r, radius, radius);
    if (hasFocus()) {
        p.setPen(QPen(accent.darker(130), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    }
    const QColor fg = m_selected ? QColor(Qt::white) : palette().color(QPalette::PlaceholderText);
    qreal x = 10;
    if (!m_icon.isEmpty()) {
        paintPresetIcon(p, QRectF(x, 0, kIconSize + 4, height()), m_icon, kIconSize + 2, fg);
        x += kIconSize + 4 + kGap;
    }
    p.setFont(chipFont());
    p.setPen(fg);
    p.drawText(QRectF(x, 0, width() - x - 10, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text());
}

}  // namespace quillsong
