#include "recorder/recorder_controls.h"

#include "ui/common/overlay_window.h"
#include "recorder/recorder_popovers.h"
#include "ui/common/preset_icon_view.h"

#include <QEnterEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace quillsong {

void ActivePopover::set(ActivePopoverState value) {
    if (value == m_value) return;
    m_value = value;
    Q_EMIT changed(value);
}

QString promptButtonIcon(const RecorderController& controller) {
    if (const auto id = controller.selectedPresetId())
        if (const auto preset = controller.fetchPreset(*id)) return preset->icon;
    for (const RecorderPreset& preset : controller.fetchAllPresets())
        if (preset.id == kDefaultPresetId) return preset.icon;
    return QStringLiteral("checkmark.seal.fill");
}

QString powerModeButtonIcon(const RecorderController& controller) {
    const auto mode = controller.activePowerMode();
    if (!mode) return QStringLiteral("✨");
    return mode->emoji.isEmpty() ? QStringLiteral("asset:QuillsongIcon") : mode->emoji;
}

RecorderToggleButton::RecorderToggleButton(bool featureEnabled, QString icon, QColor color, bool disabled,
                                           QWidget* parent)
    : QAbstractButton(parent), m_featureEnabled(featureEnabled), m_icon(std::move(icon)), m_color(color) {
    setObjectName(QStringLiteral("recorderToggleButton"));
    setEnabled(!disabled);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TranslucentBackground);
}

void RecorderToggleButton::setFeatureEnabled(bool enabled) {
    if (enabled == m_featureEnabled) return;
    m_featureEnabled = enabled;
    update();
}

void RecorderToggleButton::setIcon(const QString& icon) {
    if (icon == m_icon) return;
    m_icon = icon;
    update();
}

double RecorderToggleButton::foregroundOpacity() const {
    if (!isEnabled()) return 0.3;
    return m_featureEnabled ? 1.0 : 0.6;
}

QSize RecorderToggleButton::sizeHint() const { return QSize(14, 14); }

void RecorderToggleButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor fg = Qt::white;
    fg.setAlphaF(foregroundOpacity());
    paintPresetIcon(p, rect(), m_icon, 14, fg);
}

namespace {

// The window a popover's content lives in: a non-activating tool window that tells
// its button when the pointer enters or leaves it.
class PopoverWindow : public QWidget {
public:
    PopoverWindow(QWidget* content, std::function<void(bool)> onHover, QWidget* owner)
        : QWidget(owner), m_onHover(std::move(onHover)) {
        setObjectName(QStringLiteral("recorderPopover"));
        configureOverlayWindow(this);
        setAttribute(Qt::WA_TranslucentBackground, false);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content);
        stickToAllDesktops(this);
    }

protected:
    void enterEvent(QEnterEvent*) override { m_onHover(true); }
    void leaveEvent(QEvent*) override { m_onHover(false); }

private:
    std::function<void(bool)> m_onHover;
};

// Below the anchor (centred on it), or above it when the screen ends first.
QPoint popoverPosition(const QWidget* anchor, QSize size) {
    constexpr int gap = 6;
    const QPoint bottomCentre = anchor->mapToGlobal(QPoint(anchor->width() / 2, anchor->height()));
    const QPoint top = anchor->mapToGlobal(QPoint(0, 0));
    QPoint pos(bottomCentre.x() - size.width() / 2, bottomCentre.y() + gap);
    const QScreen* screen = anchor->screen() ? anchor->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        if (pos.y() + size.height() > area.bottom() + 1) pos.setY(top.y() - gap - size.height());
        pos.setX(std::clamp(pos.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
    }
    return pos;
}

}  // namespace

RecorderPopoverButton::RecorderPopoverButton(RecorderController* controller, ActivePopover& active,
                                             ActivePopoverState own, QColor accent, OverlayClock& clock, int buttonSize,
                                             QMargins padding, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_active(active), m_own(own), m_clock(clock), m_padding(padding) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    m_button = new RecorderToggleButton(false, QString(), accent, false, this);
    connect(m_button, &QAbstractButton::clicked, this, [this] { onClick(); });
    connect(&m_active, &ActivePopover::changed, this, [this] { syncPopover(); });
    setFixedSize(buttonSize + padding.left() + padding.right(), buttonSize + padding.top() + padding.bottom());
}

RecorderPopoverButton::~RecorderPopoverButton() { delete m_popover.data(); }

void RecorderPopoverButton::resizeEvent(QResizeEvent*) { m_button->setGeometry(rect().marginsRemoved(m_padding)); }

void RecorderPopoverButton::enterEvent(QEnterEvent*) {
    m_hoveringButton = true;
    hoverChanged();
}

void RecorderPopoverButton::leaveEvent(QEvent*) {
    m_hoveringButton = false;
    hoverChanged();
}

void RecorderPopoverButton::hoverChanged() {
    m_dismiss.reset();
    if (m_hoveringButton || m_hoveringPopover) {
        m_active.set(m_own);
        return;
    }
    m_dismiss = m_clock.after(hoverCloseDelayMs, [this] {
        m_dismiss.reset();
        if (m_active.value() == m_own) m_active.set(ActivePopoverState::none);
    });
}

void RecorderPopoverButton::syncPopover() {
    const bool wanted = m_active.value() == m_own;
    if (!wanted) {
        closePopover();
        return;
    }
    if (m_popover) return;
    auto* window = new PopoverWindow(
        createPopoverContent(),
        [this](bool inside) {
            m_hoveringPopover = inside;
            hoverChanged();
        },
        this->window());
    window->adjustSize();
    window->move(popoverPosition(this, window->size()));
    m_popover = window;
    window->show();
}

void RecorderPopoverButton::closePopover() {
    if (!m_popover) return;
    // The pointer cannot stay on a popover that is gone.
    m_hoveringPopover = false;
    m_popover->hide();
    m_popover->deleteLater();
    m_popover = nullptr;
}

RecorderPromptButton::RecorderPromptButton(RecorderController* controller, ActivePopover& active, OverlayClock& clock,
                                           int buttonSize, QMargins padding, QWidget* parent)
    : RecorderPopoverButton(controller, active, ActivePopoverState::enhancement, QColor(Qt::blue), clock, buttonSize,
                            padding, parent) {
    setObjectName(QStringLiteral("recorderPromptButton"));
    if (controller) {
        connect(controller, &RecorderController::enhancementChanged, this, [this] { refresh(); });
        connect(controller, &RecorderController::selectedPresetIdChanged, this, [this] { refresh(); });
    }
    refresh();
}

void RecorderPromptButton::refresh() {
    if (!m_controller) return;
    button()->setFeatureEnabled(m_controller->isEnhancementEnabled());
    button()->setIcon(promptButtonIcon(*m_controller));
}

QWidget* RecorderPromptButton::createPopoverContent() { return new EnhancementPromptPopover(m_controller); }

void RecorderPromptButton::onClick() {
    if (!m_controller) return;
    if (!m_controller->isEnhancementEnabled()) {
        m_controller->setEnhancementEnabled(true);
        return;
    }
    m_active.set(m_active.value() == ActivePopoverState::enhancement ? ActivePopoverState::none
                                                                     : ActivePopoverState::enhancement);
}

RecorderPowerModeButton::RecorderPowerModeButton(RecorderController* controller, ActivePopover& active,
                                                 OverlayClock& clock, int buttonSize, QMargins padding, QWidget* parent)
    : RecorderPopoverButton(controller, active, ActivePopoverState::power, QColor(255, 165, 0), clock, buttonSize,
                            padding, parent) {
    setObjectName(QStringLiteral("recorderPowerModeButton"));
    button()->setFeatureEnabled(true);
    if (controller) connect(controller, &RecorderController::powerModesChanged, this, [this] { refresh(); });
    refresh();
}

void RecorderPowerModeButton::refresh() {
    if (m_controller) button()->setIcon(powerModeButtonIcon(*m_controller));
}

QWidget* RecorderPowerModeButton::createPopoverContent() { return new PowerModePopover(m_controller); }

void RecorderPowerModeButton::onClick() {
    m_active.set(m_active.value() == ActivePopoverState::power ? ActivePopoverState::none : ActivePopoverState::power);
}

}  // namespace quillsong
