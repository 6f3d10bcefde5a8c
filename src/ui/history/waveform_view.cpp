#include "ui/history/waveform_view.h"

#include "ui/history/format_duration.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace quillsong {

WaveformView::WaveformView(QWidget* parent) : QWidget(parent) {
    setFixedHeight(32);
    setMinimumWidth(120);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Waveform"));
}

void WaveformView::setState(const QVector<float>& samples, double currentTime, double duration, bool isLoading) {
    m_samples = samples;
    m_currentTime = currentTime;
    m_duration = duration;
    m_isLoading = isLoading;
    update();
}

bool WaveformView::isPlayed(int index, int count, double currentTime, double duration) {
    if (count <= 0 || duration <= 0) return false;
    return currentTime / duration >= double(index) / count;
}

void WaveformView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor text = palette().color(QPalette::WindowText);
    if (m_isLoading) {
        QColor secondary = text;
        secondary.setAlphaF(0.6f);
        p.setPen(secondary);
        QFont f = font();
        f.setPixelSize(10);
        p.setFont(f);
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("Loading..."));
        return;
    }
    const int count = int(m_samples.size());
    const double w = width() - 4.0;
    if (count > 0 && w > 0) {
        const double slot = w / count;
        const double barWidth = std::max(1.0, slot - 0.5);
        p.setPen(Qt::NoPen);
        p.setOpacity(0.6);
        for (int i = 0; i < count; ++i) {
            const double h = std::max(2.0, double(m_samples[i]) * 24.0);
            const QRectF bar(2.0 + i * slot, (height() - h) / 2.0, barWidth, h);
            QColor c = text;
            c.setAlphaF(isPlayed(i, count, m_currentTime, m_duration) ? 0.9f : 0.25f);
            p.setBrush(c);
            p.drawRoundedRect(bar, barWidth / 2, barWidth / 2);
        }
        p.setOpacity(1.0);
    }
    if (m_isHovering) {
        const QColor accent = palette().color(QPalette::Highlight);
        p.fillRect(QRectF(m_hoverX, 0, 2, height()), accent);
        const double at = width() > 0 ? m_hoverX / width() * m_duration : 0;
        QFont f = font();
        f.setPixelSize(10);
        p.setFont(f);
        const QRectF label(std::max(0.0, std::min(width() - 50.0, m_hoverX - 25.0)), 0, 50, 14);
        QPainterPath capsule;
        capsule.addRoundedRect(label, 7, 7);
        p.fillPath(capsule, accent);
        p.setPen(Qt::white);
        p.drawText(label, Qt::AlignCenter, formatClock(at));
    }
}

void WaveformView::seekTo(double x) {
    if (m_isLoading || width() <= 0) return;
    m_hoverX = std::clamp(x, 0.0, double(width()));
    update();
    Q_EMIT seekRequested(m_hoverX / width() * m_duration);
}

void WaveformView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) seekTo(event->position().x());
}

void WaveformView::mouseMoveEvent(QMouseEvent* event) {
    if (m_isLoading) return;
    if (event->buttons() & Qt::LeftButton) {
        seekTo(event->position().x());
        return;
    }
    m_hoverX = event->position().x();
    update();
}

void WaveformView::enterEvent(QEnterEvent*) {
    if (m_isLoading) return;
    m_isHovering = true;
    update();
}

void WaveformView::leaveEvent(QEvent*) {
    if (m_isLoading) return;
    m_isHovering = false;
    update();
}

void WaveformView::keyPressEvent(QKeyEvent* event) {
    if (m_isLoading || m_duration <= 0) return QWidget::keyPressEvent(event);
    if (event->key() == Qt::Key_Left) Q_EMIT seekRequested(std::max(0.0, m_currentTime - 5));
    else if (event->key() == Qt::Key_Right) Q_EMIT seekRequested(std::min(m_duration, m_currentTime + 5));
    else QWidget::keyPressEvent(event);
}

}  // namespace quillsong
