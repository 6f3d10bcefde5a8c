#include "recorder/visualizers.h"

#include "ui/common/ui_icons.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPropertyAnimation>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace quillsong {

namespace LevelBars {

double barHeight(int index, double time, double averagePower, bool isActive) {
    if (!isActive) return minHeight;
    const double level = std::max(0.0, std::min(1.0, averagePower));
    const double amplitude = std::pow(level, 0.7);
    const double phase = 0.4 * index;
    const double wave = 0.5 + 0.5 * std::sin(8.0 * time + phase);
    const double weight = 1.0 - 0.4 * std::abs(index - barCount * 0.5) / (barCount / 2);
    const double h = minHeight + (maxHeight - minHeight) * amplitude * wave * weight;
    return std::max(h, minHeight);
}

double rowWidth(int count, double width, double spacing) {
    return count <= 0 ? 0.0 : count * width + (count - 1) * spacing;
}

}  // namespace LevelBars

double statusScale(std::optional<double> menuBarHeight) {
    if (!menuBarHeight) return 1.0;
    return std::min((*menuBarHeight - 8.0) / 25.0, 1.0);
}

int nextProgressDot(int current, int dotCount) {
    const int next = (current + 1) % (dotCount + 2);
    return next > dotCount ? -1 : next;
}

namespace {

// One row of rounded bars, vertically centred in `area` and scaled about its middle.
void paintBars(QPainter& p, const QRectF& area, int count, double width, double spacing, double scale,
               const QColor& color, double opacity, const std::function<double(int)>& heightOf) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QColor fill = color;
    fill.setAlphaF(opacity);
    p.setBrush(fill);
    double x = area.center().x() - LevelBars::rowWidth(count, width, spacing) / 2;
    for (int i = 0; i < count; ++i) {
        const double h = heightOf(i) * scale;
        const QRectF bar(x, area.center().y() - h / 2, width, h);
        const double r = std::min(width / 2, h / 2);
        p.drawRoundedRect(bar, r, r);
        x += width + spacing;
    }
}

}  // namespace

AudioVisualizer::AudioVisualizer(RecorderController* source, QColor color, bool isActive, OverlayClock& clock,
                                 QWidget* parent)
    : QWidget(parent), m_source(source), m_color(color), m_isActive(isActive), m_clock(clock) {
    setObjectName(QStringLiteral("audioVisualizer"));
    setAttribute(Qt::WA_TranslucentBackground);
    m_frames.setInterval(LevelBars::frameIntervalMs);
    connect(&m_frames, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void AudioVisualizer::setVerticalScale(double scale) {
    m_scale = scale;
    update();
}

QSize AudioVisualizer::sizeHint() const { return QSize(qCeil(LevelBars::rowWidth()), qCeil(LevelBars::maxHeight)); }

void AudioVisualizer::showEvent(QShowEvent*) { m_frames.start(); }
void AudioVisualizer::hideEvent(QHideEvent*) { m_frames.stop(); }

void AudioVisualizer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const double t = m_clock.now();
    const double level = m_source ? m_source->audioMeter().averagePower : 0.0;
    paintBars(p, rect(), LevelBars::barCount, LevelBars::barWidth, LevelBars::barSpacing, m_scale, m_color, 0.85,
              [&](int i) { return LevelBars::barHeight(i, t, level, m_isActive); });
}

StaticVisualizer::StaticVisualizer(int barCount, double barWidth, double staticHeight, double barSpacing, QColor color,
                                   QWidget* parent)
    : QWidget(parent),
      m_barCount(barCount),
      m_barWidth(barWidth),
      m_staticHeight(staticHeight),
      m_barSpacing(barSpacing),
      m_color(color) {
    setObjectName(QStringLiteral("staticVisualizer"));
    setAttribute(Qt::WA_TranslucentBackground);
}

void StaticVisualizer::setVerticalScale(double scale) {
    m_scale = scale;
    update();
}

QSize StaticVisualizer::sizeHint() const {
    return QSize(qCeil(LevelBars::rowWidth(m_barCount, m_barWidth, m_barSpacing)), qCeil(m_staticHeight));
}

void StaticVisualizer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintBars(p, rect(), m_barCount, m_barWidth, m_barSpacing, m_scale, m_color, 0.5,
              [&](int) { return m_staticHeight; });
}

ProgressAnimation::ProgressAnimation(QColor color, double animationSpeed, QWidget* parent)
    : QWidget(parent), m_color(color) {
    setObjectName(QStringLiteral("progressAnimation"));
    setAttribute(Qt::WA_TranslucentBackground);
    m_timer.setInterval(qRound(animationSpeed * 1000));
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_currentDot = nextProgressDot(m_currentDot, dotCount);
        update();
    });
}

QSize ProgressAnimation::sizeHint() const {
    return QSize(qCeil(dotCount * dotSize + (dotCount - 1) * dotSpacing), qCeil(dotSize));
}

void ProgressAnimation::showEvent(QShowEvent*) {
    m_timer.stop();
    m_currentDot = 0;
    m_timer.start();
}

void ProgressAnimation::hideEvent(QHideEvent*) { m_timer.stop(); }

void ProgressAnimation::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const double rowWidth = dotCount * dotSize + (dotCount - 1) * dotSpacing;
    double x = width() / 2.0 - rowWidth / 2;
    const double y = height() / 2.0 - dotSize / 2;
    for (int i = 0; i < dotCount; ++i) {
        QColor fill = m_color;
        fill.setAlphaF(i <= m_currentDot ? 0.85 : 0.25);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(x, y, dotSize, dotSize), dotSize / 2, dotSize / 2);
        x += dotSize + dotSpacing;
    }
}

namespace {
constexpr int kProcessingHeight = 28;
constexpr int kProcessingSpacing = 4;
constexpr double kLabelPixelSize = 11;
}  // namespace

ProcessingStatusDisplay::ProcessingStatusDisplay(Mode mode, QColor color, QWidget* parent, std::function<void()> cancel,
                                                 const QString& awaited)
    : QWidget(parent),
      m_mode(mode),
      m_phase(mode == Mode::enhancing ? QStringLiteral("AI Processing")
              : awaited.isEmpty()     ? QStringLiteral("Transcribing")
                                      : awaited) {
    setObjectName(QStringLiteral("processingStatusDisplay"));
    setAttribute(Qt::WA_TranslucentBackground);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("statusLabel"));
    m_label->setTextFormat(Qt::PlainText);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setText(m_phase);
    // The overlay has room for the service's name only; the whole phrase is its tooltip.
    if (mode == Mode::transcribing && !awaited.isEmpty()) {
        setToolTip(QStringLiteral("Waiting for %1").arg(awaited));
        m_label->setAccessibleName(toolTip());
    }
    QPalette pal = m_label->palette();
    pal.setColor(QPalette::WindowText, color);
    m_label->setPalette(pal);
    m_dots = new ProgressAnimation(color, mode == Mode::transcribing ? 0.18 : 0.22, this);
    if (cancel) {
        auto* button = new QToolButton(this);
        button->setObjectName(QStringLiteral("cancelProcessing"));
        setSymbol(button, UiSymbol::close, QStringLiteral("Cancel"), 10);
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);  // the overlay never takes the focus
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QToolButton::clicked, this, std::move(cancel));
        m_cancel = button;
    }
    // The time so far, after the phase, once a second.
    m_clock.setInterval(1000);
    connect(&m_clock, &QTimer::timeout, this, &ProcessingStatusDisplay::tick);
    m_clock.start();
}

void ProcessingStatusDisplay::tick() {
    ++m_seconds;
    m_label->setText(
        QStringLiteral("%1 %2:%3").arg(m_phase).arg(m_seconds / 60).arg(m_seconds % 60, 2, 10, QLatin1Char('0')));
    fitLabel();
}

QSize ProcessingStatusDisplay::sizeHint() const { return QSize(80, kProcessingHeight); }

void ProcessingStatusDisplay::resizeEvent(QResizeEvent*) { fitLabel(); }

void ProcessingStatusDisplay::fitLabel() {
    // One line at 11 px medium, shrinking down to half that size to fit the width.
    QFont font = m_label->font();
    font.setWeight(QFont::Medium);
    double size = kLabelPixelSize;
    for (; size > kLabelPixelSize / 2; size -= 0.5) {
        font.setPixelSize(qRound(size));
        if (QFontMetricsF(font).horizontalAdvance(m_label->text()) <= width()) break;
    }
    font.setPixelSize(qRound(std::max(size, kLabelPixelSize / 2)));
    m_label->setFont(font);
    const int labelHeight = QFontMetrics(font).height();
    const int dotsHeight = qCeil(ProgressAnimation::dotSize);
    const int total = labelHeight + kProcessingSpacing + dotsHeight;
    const int top = (height() - total) / 2;
    const int button = m_cancel ? 14 : 0;
    m_label->setGeometry(0, top, width() - button, labelHeight);
    m_dots->setGeometry(0, top + labelHeight + kProcessingSpacing, width() - button, dotsHeight);
    if (m_cancel) m_cancel->setGeometry(width() - button, (height() - button) / 2, button, button);
}

RecorderStatusDisplay::RecorderStatusDisplay(RecorderController* controller, std::optional<double> menuBarHeight,
                                             OverlayClock& clock, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_scale(statusScale(menuBarHeight)), m_clock(clock) {
    setObjectName(QStringLiteral("recorderStatusDisplay"));
    setAttribute(Qt::WA_TranslucentBackground);
    if (controller) connect(controller, &RecorderController::recordingStateChanged, this, [this] { refresh(true); });
    refresh(false);
}

QSize RecorderStatusDisplay::sizeHint() const { return QSize(qCeil(LevelBars::rowWidth()), kProcessingHeight); }

RecorderStatusDisplay::Kind RecorderStatusDisplay::kindFor(RecordingState state) {
    switch (state) {
    case RecordingState::recording: return Kind::live;
    case RecordingState::transcribing: return Kind::transcribing;
    case RecordingState::enhancing: return Kind::enhancing;
    case RecordingState::idle:
    case RecordingState::starting:
    case RecordingState::busy: break;
    }
    return Kind::rest;
}

QWidget* RecorderStatusDisplay::build(Kind kind) {
    switch (kind) {
    case Kind::live: {
        auto* bars = new AudioVisualizer(m_controller, Qt::white, true, m_clock, this);
        bars->setVerticalScale(m_scale);
        return bars;
    }
    case Kind::rest: {
        auto* bars = new StaticVisualizer(LevelBars::barCount, 3, 4, 2, Qt::white, this);
        bars->setVerticalScale(m_scale);
        return bars;
    }
    case Kind::transcribing:
    case Kind::enhancing: {
        QPointer<RecorderController> controller = m_controller;
        return new ProcessingStatusDisplay(
            kind == Kind::transcribing ? ProcessingStatusDisplay::Mode::transcribing
                                       : ProcessingStatusDisplay::Mode::enhancing,
            Qt::white, this,
            [controller] {
                if (controller) controller->cancelRecording();
            },
            m_controller ? m_controller->awaitedService() : QString());
    }
    }
    return nullptr;
}

void RecorderStatusDisplay::placeContent(QWidget* content) { content->setGeometry(rect()); }

void RecorderStatusDisplay::resizeEvent(QResizeEvent*) {
    for (auto* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) placeContent(child);
}

void RecorderStatusDisplay::refresh(bool animated) {
    const Kind kind = kindFor(m_controller ? m_controller->recordingState() : RecordingState::idle);
    if (m_kind == kind) return;
    m_kind = kind;
    constexpr int kFadeMs = 200;
    if (QWidget* old = m_content) {
        if (animated) {
            // The old content fades out and goes away.
            old->setObjectName(old->objectName() + QStringLiteral("Leaving"));
            auto* effect = new QGraphicsOpacityEffect(old);
            old->setGraphicsEffect(effect);
            auto* fade = new QPropertyAnimation(effect, "opacity", old);
            fade->setDuration(kFadeMs);
            fade->setEasingCurve(QEasingCurve::InOutQuad);
            fade->setStartValue(1.0);
            fade->setEndValue(0.0);
            connect(fade, &QPropertyAnimation::finished, old, &QObject::deleteLater);
            fade->start();
        } else {
            delete old;
        }
    }
    m_content = build(kind);
    placeContent(m_content);
    if (animated) {
        auto* effect = new QGraphicsOpacityEffect(m_content);
        effect->setOpacity(0.0);
        m_content->setGraphicsEffect(effect);
        auto* fade = new QPropertyAnimation(effect, "opacity", m_content);
        fade->setDuration(kFadeMs);
        fade->setEasingCurve(QEasingCurve::InOutQuad);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        // Drop the effect once opaque, so the content paints directly again.
        connect(fade, &QPropertyAnimation::finished, m_content, [c = m_content] { c->setGraphicsEffect(nullptr); });
        fade->start();
    }
    m_content->show();
}

}  // namespace quillsong
