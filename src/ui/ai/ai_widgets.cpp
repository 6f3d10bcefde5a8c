#include "ui/ai/ai_widgets.h"

#include "ui/common/busy_spinner.h"
#include "ui/common/preset_icon_view.h"

#include <QFile>
#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace quillsong {
namespace {

// The symbols of the providers without a badge, drawn in the secondary colour.
void drawFallbackSymbol(QPainter& p, const QRectF& r, AIProvider provider, const QColor& color) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = r.width();
    QPen pen(color, std::max<qreal>(1.2, s * 0.07), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (provider) {
    case AIProvider::mlxLocal: {  // a chip with pins
        const QRectF chip = r.adjusted(s * 0.25, s * 0.25, -s * 0.25, -s * 0.25);
        p.drawRoundedRect(chip, s * 0.06, s * 0.06);
        p.drawRect(chip.adjusted(s * 0.14, s * 0.14, -s * 0.14, -s * 0.14));
        for (int i = 0; i < 3; ++i) {
            const qreal at = chip.left() + chip.width() * (0.25 + 0.25 * i);
            const qreal atY = chip.top() + chip.height() * (0.25 + 0.25 * i);
            p.drawLine(QPointF(at, chip.top()), QPointF(at, r.top() + s * 0.1));
            p.drawLine(QPointF(at, chip.bottom()), QPointF(at, r.bottom() - s * 0.1));
            p.drawLine(QPointF(chip.left(), atY), QPointF(r.left() + s * 0.1, atY));
            p.drawLine(QPointF(chip.right(), atY), QPointF(r.right() - s * 0.1, atY));
        }
        break;
    }
    case AIProvider::custom: {  // a server rack
        for (int i = 0; i < 3; ++i) {
            const QRectF unit(r.left() + s * 0.12, r.top() + s * (0.14 + 0.25 * i), s * 0.76, s * 0.2);
            p.drawRoundedRect(unit, s * 0.04, s * 0.04);
            p.drawPoint(QPointF(unit.left() + s * 0.12, unit.center().y()));
        }
        break;
    }
    case AIProvider::soniox: {  // a waveform
        const qreal heights[] = {0.2, 0.45, 0.7, 0.45, 0.6, 0.3};
        for (int i = 0; i < 6; ++i) {
            const qreal x = r.left() + s * (0.15 + 0.14 * i);
            p.drawLine(QPointF(x, r.center().y() - s * heights[i] / 2),
                       QPointF(x, r.center().y() + s * heights[i] / 2));
        }
        break;
    }
    case AIProvider::apple: {  // the computer itself (no vendor mark): a laptop
        const QRectF screen(r.left() + s * 0.18, r.top() + s * 0.22, s * 0.64, s * 0.42);
        p.drawRoundedRect(screen, s * 0.04, s * 0.04);
        p.drawLine(QPointF(r.left() + s * 0.08, r.top() + s * 0.74), QPointF(r.right() - s * 0.08, r.top() + s * 0.74));
        break;
    }
    default: paintPresetIcon(p, r, QStringLiteral("sparkles"), s * 0.8, color); break;
    }
    p.restore();
}

}  // namespace

void paintProviderIcon(QPainter& painter, const QRectF& frame, AIProvider provider, const QColor& secondary) {
    const qreal side = std::min(frame.width(), frame.height());
    const QRectF r(frame.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
    if (const std::optional<QString> name = iconName(provider)) {
        const QString path = QStringLiteral(":/assets/providers/%1.svg").arg(*name);
        if (QFile::exists(path)) {
            const int px = std::max(1, qRound(side * painter.device()->devicePixelRatioF()));
            painter.drawPixmap(r, QIcon(path).pixmap(px, px), QRectF());
            return;
        }
    }
    drawFallbackSymbol(painter, r, provider, secondary);
}

ProviderIconView::ProviderIconView(AIProvider provider, int size, QWidget* parent)
    : QWidget(parent), m_provider(provider), m_size(size) {
    setFixedSize(size, size);
    setObjectName(QStringLiteral("providerIcon"));
}

void ProviderIconView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    paintProviderIcon(p, rect(), m_provider, palette().color(QPalette::PlaceholderText));
}

QFont captionFont(const QFont& base, qreal points) {
    QFont f = base;
    f.setPointSizeF(points);
    return f;
}

EnvBadge::EnvBadge(const QColor& color, QWidget* parent) : QLabel(QStringLiteral("ENV"), parent), m_color(color) {
    setObjectName(QStringLiteral("envBadge"));
    QFont f = captionFont(font(), 7.5);
    f.setWeight(QFont::DemiBold);
    setFont(f);
    setContentsMargins(5, 1, 5, 1);
    setAlignment(Qt::AlignCenter);
    setAccessibleName(QStringLiteral("Key from an environment variable"));
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, m_color);
    setPalette(pal);
}

void EnvBadge::paintEvent(QPaintEvent* event) {
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = m_color;
        fill.setAlphaF(0.15f);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(rect(), 4, 4);
    }
    QLabel::paintEvent(event);
}

namespace {
class SymbolView : public QWidget {
public:
    explicit SymbolView(QWidget* parent) : QWidget(parent) { setFixedSize(12, 12); }
    QString symbol;
    QColor color;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (symbol == u"dot") {
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawEllipse(QRectF(2.5, 2.5, 7, 7));
        } else if (symbol == u"circle") {
            p.setPen(QPen(color, 1.2));
            p.drawEllipse(QRectF(1.5, 1.5, 9, 9));
        } else if (symbol == u"gearshape") {
            p.setPen(QPen(color, 1.6));
            p.drawEllipse(QRectF(3, 3, 6, 6));
            for (int i = 0; i < 8; ++i) {
                p.save();
                p.translate(6, 6);
                p.rotate(45 * i);
                p.drawLine(QPointF(0, -3.2), QPointF(0, -5.6));
                p.restore();
            }
        } else if (symbol == u"xmark.circle.fill") {
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawEllipse(QRectF(0.5, 0.5, 11, 11));
            p.setPen(QPen(Qt::white, 1.5, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(4, 4), QPointF(8, 8));
            p.drawLine(QPointF(8, 4), QPointF(4, 8));
        } else if (!symbol.isEmpty()) {
            paintPresetIcon(p, rect(), symbol, 11, color);
        }
    }
};
}  // namespace

StatusLine::StatusLine(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("statusLine"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    m_symbol = new SymbolView(this);
    m_spinner = new BusySpinner(11, this);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("statusText"));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setFont(captionFont(font()));
    row->addWidget(m_symbol);
    row->addWidget(m_spinner);
    row->addWidget(m_text);
    m_badge = new EnvBadge(StatusColors::green, this);
    row->addWidget(m_badge);
    row->addStretch();
}

void StatusLine::set(const QString& symbol, const QColor& color, const QString& text, bool spinner,
                     std::optional<QColor> envBadge) {
    auto* view = static_cast<SymbolView*>(m_symbol);
    view->symbol = symbol;
    view->color = color;
    view->setVisible(!spinner && !symbol.isEmpty());
    view->update();
    m_spinner->setVisible(spinner);
    m_text->setText(text);
    m_text->setVisible(!text.isEmpty());
    QPalette pal = m_text->palette();
    pal.setColor(QPalette::WindowText, symbol == u"circle" || spinner || symbol == u"dot" ||
                                               symbol == u"exclamationmark.triangle.fill" || symbol == u"gearshape"
                                           ? palette().color(QPalette::PlaceholderText)
                                           : color);
    m_text->setPalette(pal);
    auto* layout = static_cast<QHBoxLayout*>(this->layout());
    layout->removeWidget(m_badge);
    delete m_badge;
    m_badge = new EnvBadge(envBadge.value_or(StatusColors::green), this);
    layout->insertWidget(3, m_badge);
    m_badge->setVisible(envBadge.has_value());
}

QString StatusLine::text() const { return m_text->isVisibleTo(this) ? m_text->text() : QString(); }
bool StatusLine::showsSpinner() const { return m_spinner->isVisibleTo(this); }
std::optional<QColor> StatusLine::envBadgeColor() const {
    if (!m_badge->isVisibleTo(this)) return std::nullopt;
    return m_badge->color();
}

}  // namespace quillsong
