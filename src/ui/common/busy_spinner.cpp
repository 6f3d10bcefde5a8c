#include "ui/common/busy_spinner.h"

#include <QPainter>
#include <QVariantAnimation>

namespace quillsong {

BusySpinner::BusySpinner(int size, QWidget* parent)
    : QWidget(parent), m_size(size), m_turn(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("busySpinner"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(size, size);
    setAccessibleName(QStringLiteral("Working"));
    m_turn->setStartValue(0);
    m_turn->setEndValue(360);
    m_turn->setDuration(900);
    m_turn->setLoopCount(-1);
    connect(m_turn, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

bool BusySpinner::isSpinning() const { return m_turn->state() == QAbstractAnimation::Running; }

void BusySpinner::showEvent(QShowEvent*) { m_turn->start(); }

void BusySpinner::hideEvent(QHideEvent*) { m_turn->stop(); }

void BusySpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal pen = std::max<qreal>(1.5, m_size / 8.0);
    const QRectF ring = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    QColor track = palette().color(QPalette::WindowText);
    track.setAlphaF(0.15f);
    p.setPen(QPen(track, pen));
    p.drawEllipse(ring);
    p.setPen(QPen(palette().color(QPalette::PlaceholderText), pen, Qt::SolidLine, Qt::RoundCap));
    const int angle = m_turn->currentValue().toInt();
    p.drawArc(ring, (90 - angle) * 16, -100 * 16);
}

}  // namespace quillsong
