#include "recorder/mini_recorder.h"

#include "platform/notifications/notification_center.h"
#include "ui/common/overlay_window.h"
#include "recorder/visualizers.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

namespace quillsong {

MiniRecorderPanel::MiniRecorderPanel(const QRect& frame) : QWidget(nullptr) {
    setObjectName(QStringLiteral("miniRecorderPanel"));
    configureOverlayWindow(this);
    setGeometry(frame);
    stickToAllDesktops(this);
}

// Dragging the background moves the panel; the buttons take their own presses.
void MiniRecorderPanel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) m_dragOffset = event->globalPosition().toPoint() - pos();
}

void MiniRecorderPanel::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragOffset) move(event->globalPosition().toPoint() - *m_dragOffset);
}

void MiniRecorderPanel::mouseReleaseEvent(QMouseEvent*) { m_dragOffset.reset(); }

MiniRecorderView::MiniRecorderView(RecorderController* controller, const MiniWindowManager& manager,
                                   OverlayClock& clock, QWidget* parent)
    : QWidget(parent), m_manager(manager) {
    setObjectName(QStringLiteral("miniRecorderView"));
    setAttribute(Qt::WA_TranslucentBackground);
    m_prompt = new RecorderPromptButton(controller, m_activePopover, clock, buttonSize, QMargins(), this);
    m_status = new RecorderStatusDisplay(controller, std::nullopt, clock, this);
    m_power = new RecorderPowerModeButton(controller, m_activePopover, clock, buttonSize, QMargins(), this);
}

QRect MiniRecorderView::barRect() const {
    return QRect((width() - normalWidth) / 2, (height() - mainContentHeight) / 2, normalWidth, mainContentHeight);
}

void MiniRecorderView::resizeEvent(QResizeEvent*) {
    const QRect bar = barRect();
    const int cy = bar.center().y() + 1;
    m_prompt->move(bar.left() + buttonMargin, cy - m_prompt->height() / 2);
    m_power->move(bar.right() + 1 - buttonMargin - m_power->width(), cy - m_power->height() / 2);
    const int left = bar.left() + buttonMargin + m_prompt->width();
    const int right = bar.right() + 1 - buttonMargin - m_power->width();
    m_status->setGeometry(left, bar.top(), right - left, bar.height());
    QPainterPath shape;
    shape.addRoundedRect(QRectF(bar), cornerRadius, cornerRadius);
    if (window() != this) applyOverlayShape(window(), shape.translated(mapTo(window(), QPoint(0, 0))));
}

void MiniRecorderView::paintEvent(QPaintEvent*) {
    if (!m_manager.isVisible()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath bar;
    bar.addRoundedRect(QRectF(barRect()), cornerRadius, cornerRadius);
    p.fillPath(bar, Qt::black);
}

MiniWindowManager::MiniWindowManager(RecorderController* controller, OverlayClock& clock, QObject* parent)
    : QObject(parent), m_controller(controller), m_clock(clock) {
    NotificationCenter::defaultCenter().addObserver(Notifications::hideMiniRecorder, this,
                                                    [this](const Notification&) { hide(); });
}

MiniWindowManager::~MiniWindowManager() { deinitializeWindow(); }

QRect MiniWindowManager::panelFrame(std::optional<QRect> visibleArea) {
    const QSize size(MiniRecorderPanel::panelWidth, MiniRecorderPanel::panelHeight);
    if (!visibleArea) return QRect(QPoint(0, 0), size);
    const int x = visibleArea->x() + visibleArea->width() / 2 - size.width() / 2;
    const int y = visibleArea->y() + visibleArea->height() - MiniRecorderPanel::bottomMargin - size.height();
    return QRect(QPoint(x, y), size);
}

QRect MiniWindowManager::panelFrame() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return panelFrame(screen ? std::optional<QRect>(screen->availableGeometry()) : std::nullopt);
}

void MiniWindowManager::show() {
    if (m_isVisible) return;
    initializeWindow();
    m_isVisible = true;
    if (m_panel) {
        m_panel->setGeometry(panelFrame());
        m_panel->update();
        m_panel->show();
        m_panel->raise();
    }
    Q_EMIT visibleChanged(true);
}

void MiniWindowManager::hide() {
    if (!m_isVisible) return;
    m_isVisible = false;
    deinitializeWindow();
    m_reserve.prepareLater();
    Q_EMIT visibleChanged(false);
}

void MiniWindowManager::initializeWindow() {
    deinitializeWindow();
    MiniRecorderPanel* panel = m_reserve.take();
    panel->setGeometry(panelFrame());
    auto* view = new MiniRecorderView(m_controller, *this, m_clock, panel);
    view->setGeometry(panel->rect());
    m_panel = panel;
    panel->show();
    panel->raise();
}

void MiniWindowManager::deinitializeWindow() {
    if (!m_panel) return;
    // Popovers are owned by the panel and go with it. The panel may be on the call
    // stack (a click that led here), so it is destroyed from the event loop.
    m_panel->hide();
    m_panel->deleteLater();
    m_panel = nullptr;
}

}  // namespace quillsong
