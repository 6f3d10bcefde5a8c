#include "ui/history/ai_sparkles_button.h"

#include "ui/common/preset_icon_view.h"

#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <array>
#include <cmath>

namespace quillsong {

namespace {

constexpr int kTickMs = 16;
constexpr float kPhaseStep = 0.16f;

bool isDark(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

// The nine mesh colours of each look.
const std::array<QColor, 9>& meshColors(bool dark) {
    static const std::array<QColor, 9> darkColors = {QColor(255, 59, 48), QColor(175, 82, 222),  QColor(88, 86, 214),
                                                     QColor(255, 149, 0), QColor(255, 255, 255), QColor(0, 122, 255),
                                                     QColor(255, 204, 0), QColor(0, 0, 0),       QColor(0, 199, 190)};
    static const std::array<QColor, 9> lightColors = {QColor(0, 122, 255),  QColor(255, 59, 48),  QColor(255, 149, 0),
                                                      QColor(255, 149, 0),  QColor(88, 86, 214),  QColor(255, 59, 48),
                                                      QColor(50, 173, 230), QColor(175, 82, 222), QColor(0, 199, 190)};
    return dark ? darkColors : lightColors;
}

}  // namespace

AISparklesButton::AISparklesButton(QWidget* parent) : QAbstractButton(parent), m_timer(new QTimer(this)) {
    setObjectName(QStringLiteral("aiButton"));
    setText(QStringLiteral("AI"));
    setAccessibleName(QStringLiteral("AI Processing"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    m_timer->setInterval(kTickMs);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_t += kPhaseStep;
        update();
    });
}

void AISparklesButton::setConfigured(bool configured) {
    if (configured == m_configured) return;
    m_configured = configured;
    m_t = 0;  // a new background starts from the beginning
    updateTimer();
    update();
}

bool AISparklesButton::isAnimating() const { return m_timer->isActive(); }

void AISparklesButton::updateTimer() {
    if (m_configured && isVisible()) {
        if (!m_timer->isActive()) m_timer->start();
    } else {
        m_timer->stop();
    }
}

void AISparklesButton::showEvent(QShowEvent* event) {
    QAbstractButton::showEvent(event);
    updateTimer();
}

void AISparklesButton::hideEvent(QHideEvent* event) {
    QAbstractButton::hideEvent(event);
    updateTimer();
}

void AISparklesButton::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        m_t = 0;
        update();
    }
}

QSize AISparklesButton::sizeHint() const {
    QFont f = font();
    f.setPixelSize(16);
    f.setBold(true);
    const int textWidth = QFontMetrics(f).horizontalAdvance(text());
    return {20 + 16 + 4 + textWidth + 20, 10 + 20 + 10};
}

QList<QPointF> AISparklesButton::meshPoints(float t) {
    auto s = [](float v) { return std::sin(v); };
    return {
        {-0.5f + 0.3f * s(0.342f * t + 0.439f), 0.5f + 0.2f * s(0.984f * t + 3.42f)},
        {0.45f + 0.35f * s(0.084f * t + 0.239f), 0.5f + 0.3f * s(0.242f * t + 5.21f)},
        {1.25f + 0.25f * s(0.084f * t + 0.939f), 0.6f + 0.2f * s(0.642f * t + 0.25f)},
        {-0.4f + 0.4f * s(0.442f * t + 1.439f), 1.65f + 0.25f * s(0.984f * t + 3.42f)},
        {0.45f + 0.15f * s(0.784f * t + 0.339f), 1.1f + 0.1f * s(0.772f * t + 1.22f)},
        {1.25f + 0.25f * s(0.056f * t + 0.939f), 1.5f + 0.2f * s(0.342f * t + 0.47f)},
    };
}

// The mesh drawn small: every pixel blends the nine point colours by inverse squared
// distance, which follows the moving points smoothly; scaled up when painted.
QImage AISparklesButton::gradientImage(const QSize& size, bool dark) const {
    QList<QPointF> points = {{0, 0}, {0.5, 0}, {1, 0}};
    points += meshPoints(m_t);
    const auto& colors = meshColors(dark);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const double u = (x + 0.5) / size.width(), v = (y + 0.5) / size.height();
            double r = 0, g = 0, b = 0, sum = 0;
            for (int i = 0; i < 9; ++i) {
                const double dx = u - points[i].x(), dy = v - points[i].y();
                const double w = 1.0 / (dx * dx + dy * dy + 0.01);
                r += w * colors[size_t(i)].red();
                g += w * colors[size_t(i)].green();
                b += w * colors[size_t(i)].blue();
                sum += w;
            }
            line[x] = qRgb(int(r / sum), int(g / sum), int(b / sum));
        }
    }
    return image;
}

void AISparklesButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -3);
    QPainterPath capsule;
    capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
    const bool dark = isDark(palette());
    const qreal dim = isEnabled() ? 1.0 : 0.45;
    QColor ink = palette().color(QPalette::PlaceholderText);

    if (!m_configured) {
        QColor grey = palette().color(QPalette::WindowText);
        grey.setAlphaF(0.12);
        p.fillPath(capsule, grey);
    } else {
        p.setOpacity(dim);
        const QImage mesh = gradientImage(QSize(24, 8), dark);
        if (dark) {
            // Black, with the moving colours only along a soft rim.
            p.fillPath(capsule, Qt::black);
            p.save();
            p.setClipPath(capsule);
            const QPen rim(QBrush(mesh.scaled(box.size().toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)),
                           6);
            p.translate(box.topLeft());
            p.setPen(rim);
            p.drawRoundedRect(QRectF(QPointF(0, 0), box.size()), box.height() / 2, box.height() / 2);
            p.restore();
        } else {
            // A soft shadow under the coloured capsule.
            p.fillPath(capsule.translated(0, 2), QColor(0, 0, 0, 30));
            p.save();
            p.setClipPath(capsule);
            p.drawImage(box, mesh);
            p.restore();
        }
        p.setPen(QPen(QColor(255, 255, 255, 110), 1));
        p.drawPath(capsule);
        ink = Qt::white;
        p.setOpacity(1);
    }
    if (hasFocus()) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 2));
        p.drawPath(capsule);
    }

    QFont f = font();
    f.setPixelSize(16);
    f.setBold(true);
    p.setFont(f);
    const int textWidth = QFontMetrics(f).horizontalAdvance(text());
    const qreal contentWidth = 16 + 4 + textWidth;
    const qreal left = box.center().x() - contentWidth / 2;
    if (!isEnabled()) ink.setAlphaF(ink.alphaF() * 0.5);
    paintPresetIcon(p, QRectF(left, box.center().y() - 8, 16, 16), QStringLiteral("sparkles"), 16, ink);
    p.setPen(ink);
    p.drawText(QRectF(left + 20, box.top(), textWidth + 2, box.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

}  // namespace quillsong
