#include "recorder/notch_recorder.h"

#include "platform/notifications/notification_center.h"
#include "ui/common/overlay_window.h"
#include "recorder/visualizers.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>

namespace quillsong {

QList<NotchPathStep> notchShapeSteps(const QRectF& rect, qreal t, qreal b) {
    const qreal minX = rect.left(), minY = rect.top(), maxX = rect.right(), maxY = rect.bottom();
    using S = NotchPathStep;
    return {
        {S::move, {minX, minY}, {}},
        // The end point's y is t itself, not minY + t.
        {S::quad, {minX + t, t}, {minX + t, minY}},
        {S::line, {minX + t, maxY - b}, {}},
        {S::quad, {minX + t + b, maxY}, {minX + t, maxY}},
        {S::line, {maxX - t - b, maxY}, {}},
        {S::quad, {maxX - t, maxY - b}, {maxX - t, maxY}},
        // The right shoulder is b high, not t.
        {S::line, {maxX - t, minY + b}, {}},
        {S::quad, {maxX, minY}, {maxX - t, minY}},
        {S::line, {minX, minY}, {}},
    };
}

QPainterPath notchShapePath(const QRectF& rect, qreal t, qreal b) {
    QPainterPath path;
    for (const NotchPathStep& step : notchShapeSteps(rect, t, b)) {
        switch (step.kind) {
        case NotchPathStep::move: path.moveTo(step.to); break;
        case NotchPathStep::line: path.lineTo(step.to); break;
        case NotchPathStep::quad: path.quadTo(step.control, step.to); break;
        }
    }
    return path;
}

namespace NotchGeometry {

int notchWidth(const QScreen*) { return defaultNotchWidth; }

int menuBarHeight(const QScreen* screen) {
    if (!screen) return fallbackMenuBarHeight;
    const int topPanel = screen->availableGeometry().top() - screen->geometry().top();
    return topPanel > 0 ? topPanel : fallbackMenuBarHeight;
}

QRect panelFrame(const QScreen* screen) {
    if (!screen) return QRect(0, 0, 280, 24);
    const int width = notchWidth(screen) + 160;
    const QRect full = screen->geometry();
    return QRect(full.x() + full.width() / 2 - width / 2, full.top(), width, panelHeight);
}

}  // namespace NotchGeometry

NotchRecorderPanel::NotchRecorderPanel() : QWidget(nullptr) {
    setObjectName(QStringLiteral("notchRecorderPanel"));
    configureOverlayWindow(this);
    setGeometry(NotchGeometry::panelFrame(QGuiApplication::primaryScreen()));
    stickToAllDesktops(this);
    const auto watch = [this](QScreen* screen) {
        connect(screen, &QScreen::geometryChanged, this, &NotchRecorderPanel::scheduleReframe);
        connect(screen, &QScreen::availableGeometryChanged, this, &NotchRecorderPanel::scheduleReframe);
    };
    for (QScreen* screen : QGuiApplication::screens()) watch(screen);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this, watch](QScreen* screen) {
        watch(screen);
        scheduleReframe();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &NotchRecorderPanel::scheduleReframe);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, &NotchRecorderPanel::scheduleReframe);
}

void NotchRecorderPanel::scheduleReframe() {
    // The timer's context is the panel: a panel released meanwhile is not touched.
    QTimer::singleShot(100, this, [this] {
        setGeometry(NotchGeometry::panelFrame(QGuiApplication::primaryScreen()));
        update();
    });
}

namespace {
constexpr int kSectionWidth = 64;
constexpr int kSectionPadding = 16 + 4;
constexpr int kButtonSpacing = 16;
constexpr int kStatusWidth = 70;
constexpr int kStatusTrailing = 8;
constexpr int kButtonSize = 22;
constexpr int kTranscriptPaddingX = 20;
constexpr int kTranscriptPaddingY = 5;
}  // namespace

NotchRecorderView::NotchRecorderView(RecorderController* controller, const NotchWindowManager& manager,
                                     OverlayClock& clock, QWidget* parent)
    : QWidget(parent),
      m_controller(controller),
      m_manager(manager),
      m_notchWidth(NotchGeometry::notchWidth(QGuiApplication::primaryScreen())),
      m_menuBarHeight(NotchGeometry::menuBarHeight(QGuiApplication::primaryScreen())) {
    setObjectName(QStringLiteral("notchRecorderView"));
    setAttribute(Qt::WA_TranslucentBackground);
    m_prompt = new RecorderPromptButton(controller, m_activePopover, clock, kButtonSize, QMargins(), this);
    m_power = new RecorderPowerModeButton(controller, m_activePopover, clock, kButtonSize, QMargins(), this);
    m_status = new RecorderStatusDisplay(controller, m_menuBarHeight, clock, this);

    m_divider = new QWidget(this);
    m_divider->setObjectName(QStringLiteral("transcriptDivider"));
    m_divider->setAutoFillBackground(true);
    QPalette dividerPalette = m_divider->palette();
    dividerPalette.setColor(QPalette::Window, QColor(255, 255, 255, qRound(0.15 * 255)));
    m_divider->setPalette(dividerPalette);

    m_transcript = new QLabel(this);
    m_transcript->setObjectName(QStringLiteral("partialTranscript"));
    m_transcript->setTextFormat(Qt::PlainText);
    m_transcript->setAlignment(Qt::AlignCenter);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    m_transcript->setFont(mono);
    QPalette textPalette = m_transcript->palette();
    textPalette.setColor(QPalette::WindowText, QColor(255, 255, 255, qRound(0.8 * 255)));
    m_transcript->setPalette(textPalette);

    m_poll.setInterval(transcriptPollMs);
    connect(&m_poll, &QTimer::timeout, this, &NotchRecorderView::pollTranscript);
    pollTranscript();
}

QRectF NotchRecorderView::bandRect() const {
    const qreal rowWidth = m_notchWidth + 168;
    qreal h = m_menuBarHeight;
    if (m_transcriptShown) h += 1 + m_transcript->fontMetrics().height() + 2 * kTranscriptPaddingY;
    return QRectF((width() - rowWidth) / 2.0, 0, rowWidth, h);
}

void NotchRecorderView::showEvent(QShowEvent*) {
    pollTranscript();
    m_poll.start();
}

void NotchRecorderView::hideEvent(QHideEvent*) { m_poll.stop(); }

void NotchRecorderView::pollTranscript() {
    const QString text = m_controller ? m_controller->partialTranscript() : QString();
    const bool shown = m_controller && m_controller->recordingState() == RecordingState::recording && !text.isEmpty();
    if (shown == m_transcriptShown && text == m_fullTranscript) return;
    m_transcriptShown = shown;
    m_fullTranscript = text;
    layoutBand();
    update();
}

void NotchRecorderView::resizeEvent(QResizeEvent*) { layoutBand(); }

void NotchRecorderView::layoutBand() {
    const QRectF band = bandRect();
    const int x0 = qRound(band.left());
    const int m = m_menuBarHeight;
    const int buttonY = (m - kButtonSize) / 2;
    m_prompt->move(x0 + kSectionPadding, buttonY);
    m_power->move(x0 + kSectionPadding + kButtonSize + kButtonSpacing, buttonY);
    // The 78 px of status and trailing gap overflow the 64 px section evenly.
    const int rightSection = x0 + kSectionPadding + kSectionWidth + m_notchWidth;
    const int statusX = rightSection + (kSectionWidth - (kStatusWidth + kStatusTrailing)) / 2;
    m_status->setGeometry(statusX, 0, kStatusWidth, m);

    m_divider->setVisible(m_transcriptShown);
    m_transcript->setVisible(m_transcriptShown);
    if (m_transcriptShown) {
        const int rowWidth = qRound(band.width());
        m_divider->setGeometry(x0, m, rowWidth, 1);
        const int lineHeight = m_transcript->fontMetrics().height();
        const int textWidth = rowWidth - 2 * kTranscriptPaddingX;
        m_transcript->setGeometry(x0 + kTranscriptPaddingX, m + 1 + kTranscriptPaddingY, textWidth, lineHeight);
        // One line, cut at the head so the newest words stay visible.
        m_transcript->setText(m_transcript->fontMetrics().elidedText(m_fullTranscript, Qt::ElideLeft, textWidth));
    }
    if (window() != this) {
        QPainterPath visible;
        visible.addRect(rect());
        applyOverlayShape(window(), notchShapePath(band, topCornerRadius, bottomCornerRadius)
                                        .intersected(visible)
                                        .translated(mapTo(window(), QPoint(0, 0))));
    }
}

void NotchRecorderView::paintEvent(QPaintEvent*) {
    if (!m_manager.isVisible()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipRect(rect());
    p.fillPath(notchShapePath(bandRect(), topCornerRadius, bottomCornerRadius), Qt::black);
}

NotchWindowManager::NotchWindowManager(RecorderController* controller, OverlayClock& clock, QObject* parent)
    : QObject(parent), m_controller(controller), m_clock(clock) {
    NotificationCenter::defaultCenter().addObserver(Notifications::hideNotchRecorder, this,
                                                    [this](const Notification&) { hide(); });
}

NotchWindowManager::~NotchWindowManager() { releasePanel(); }

void NotchWindowManager::show() {
    if (m_isVisible) return;
    releasePanel();
    NotchRecorderPanel* panel = m_reserve.take();
    panel->setGeometry(NotchGeometry::panelFrame(QGuiApplication::primaryScreen()));
    auto* view = new NotchRecorderView(m_controller, *this, m_clock, panel);
    view->setGeometry(panel->rect());
    m_panel = panel;
    panel->show();
    panel->raise();
    m_isVisible = true;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        panel->setGeometry(NotchGeometry::panelFrame(screen));
        view->setGeometry(panel->rect());
        panel->update();
        panel->raise();
    }
    Q_EMIT visibleChanged(true);
}

void NotchWindowManager::hide() {
    if (!m_isVisible) return;
    m_isVisible = false;
    releasePanel();
    m_reserve.prepareLater();
    Q_EMIT visibleChanged(false);
}

void NotchWindowManager::releasePanel() {
    if (!m_panel) return;
    m_panel->hide();
    m_panel->deleteLater();
    m_panel = nullptr;
}

}  // namespace quillsong
