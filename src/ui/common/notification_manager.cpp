#include "ui/common/notification_manager.h"

#include "model/settings/settings_keys.h"
#include "platform/defaults/user_defaults.h"
#include "ui/common/overlay_window.h"
#include "ui/common/preset_icon_view.h"

#include <QAbstractButton>
#include <QEasingCurve>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace quillsong {
namespace {

constexpr int kHorizontalPadding = 16;
constexpr int kVerticalPadding = 12;
constexpr int kSpacing = 12;
constexpr int kIconFrame = 20;
constexpr int kIconSize = 16;
constexpr int kCloseFrame = 16;
constexpr int kCloseSize = 10;
constexpr int kTitlePixelSize = 12;
constexpr qreal kToastCornerRadius = 12;
constexpr int kProgressHeight = 2;
constexpr int kProgressTickMs = 100;
constexpr int kFadeStepMs = 16;
// The longest toast lives a day; longer, negative and non-finite durations are
// brought into range so the timers stay valid.
constexpr double kLongestDuration = 86400;

double saneDuration(double seconds) {
    return std::isfinite(seconds) && seconds > 0 ? std::min(seconds, kLongestDuration) : 0.0;
}

QFont titleFont() {
    QFont font;
    font.setPixelSize(kTitlePixelSize);
    font.setWeight(QFont::Medium);
    return font;
}

// The widest the title may be: the card's widest less everything beside the title.
constexpr int kMaxTitleWidth =
    AppNotificationView::kMaxWidth - 2 * kHorizontalPadding - kIconFrame - 2 * kSpacing - kCloseFrame;

// The title broken into at most `maxLines` lines of at most `maxWidth`, the last
// line cut with an ellipsis when text is left over; and the width it takes.
struct FittedTitle {
    QString text;
    int width = 0;
};

FittedTitle fitTitle(const QString& title, const QFont& font, int maxWidth, int maxLines) {
    QString text = title;
    text.replace(QLatin1String("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\n'), QChar::LineSeparator);
    const QFontMetrics metrics(font);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    // A title that wraps takes the widest width; one that does not, its own.
    qreal widest = 0;
    for (const QString& paragraph : text.split(QChar::LineSeparator))
        widest = std::max<qreal>(widest, metrics.horizontalAdvance(paragraph));
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(maxWidth);
        QString part = text.mid(line.textStart(), line.textLength());
        if (lines.size() + 1 == maxLines && line.textStart() + line.textLength() < text.size()) {
            part = metrics.elidedText(text.mid(line.textStart()).replace(QChar::LineSeparator, QLatin1Char(' ')),
                                      Qt::ElideRight, maxWidth);
            lines << part;
            break;
        }
        while (!part.isEmpty() && (part.back().isSpace() || part.back() == QChar::LineSeparator)) part.chop(1);
        lines << part;
    }
    layout.endLayout();
    return {lines.join(QLatin1Char('\n')), std::min(maxWidth, static_cast<int>(std::ceil(widest)))};
}

class CloseButton : public QAbstractButton {
public:
    explicit CloseButton(QWidget* parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("closeButton"));
        setFixedSize(kCloseFrame, kCloseFrame);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(QStringLiteral("Close"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QColor color = Qt::white;
        color.setAlphaF(0.6f);
        paintPresetIcon(p, rect(), QStringLiteral("xmark"), kCloseSize, color);
    }
};

}  // namespace

QString notificationSymbol(NotificationType type) {
    switch (type) {
    case NotificationType::error: return QStringLiteral("xmark.octagon.fill");
    case NotificationType::warning: return QStringLiteral("exclamationmark.triangle.fill");
    case NotificationType::info: return QStringLiteral("info.circle.fill");
    case NotificationType::success: return QStringLiteral("checkmark.circle.fill");
    }
    return {};
}

QColor notificationColor(NotificationType type) {
    switch (type) {
    case NotificationType::error: return QColor(255, 59, 48);
    case NotificationType::warning: return QColor(255, 204, 0);
    case NotificationType::info: return QColor(0, 122, 255);
    case NotificationType::success: return QColor(52, 199, 89);
    }
    return Qt::white;
}

// ---- the card ----

AppNotificationView::AppNotificationView(QString title, NotificationType type, double duration,
                                         std::function<void()> onClose, std::function<void()> onTap,
                                         OverlayClock& clock, QWidget* parent)
    : QWidget(parent),
      m_title(std::move(title)),
      m_type(type),
      m_duration(saneDuration(duration)),
      m_onClose(std::move(onClose)),
      m_onTap(std::move(onTap)),
      m_clock(clock) {
    setObjectName(QStringLiteral("notificationCard"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);

    auto* icon = new PresetIconView(notificationSymbol(type), kIconSize, this);
    icon->setObjectName(QStringLiteral("typeIcon"));
    icon->setColor(notificationColor(type));
    icon->setFixedSize(kIconFrame, kIconFrame);

    const QFont font = titleFont();
    const FittedTitle fitted = fitTitle(m_title, font, kMaxTitleWidth, kMaxTitleLines);
    auto* label = new QLabel(this);
    label->setObjectName(QStringLiteral("titleLabel"));
    label->setTextFormat(Qt::PlainText);  // outside text is never markup
    label->setText(fitted.text);
    label->setFont(font);
    label->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    label->setFixedWidth(std::max(1, fitted.width + 1));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);

    auto* close = new CloseButton(this);
    connect(close, &QAbstractButton::clicked, this, [this] {
        if (m_onClose) m_onClose();
    });

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kHorizontalPadding, kVerticalPadding, kHorizontalPadding, kVerticalPadding);
    row->setSpacing(kSpacing);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    row->addWidget(label, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(close, 0, Qt::AlignVCenter);

    setMinimumSize(kMinWidth, kMinHeight);
    setMaximumWidth(kMaxWidth);
    resize(sizeHint().expandedTo(minimumSize()).boundedTo(QSize(kMaxWidth, QWIDGETSIZE_MAX)));
}

AppNotificationView::~AppNotificationView() = default;

QPainterPath AppNotificationView::outline(const QRectF& rect) {
    QPainterPath path;
    path.addRoundedRect(rect, kToastCornerRadius, kToastCornerRadius);
    return path;
}

void AppNotificationView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    startProgress();
}

void AppNotificationView::hideEvent(QHideEvent* event) {
    m_timer.reset();
    QWidget::hideEvent(event);
}

void AppNotificationView::startProgress() {
    // Ten ticks a second take the bar from full to empty over the duration.
    m_step = m_duration > 0 ? 1.0 / (m_duration / (kProgressTickMs / 1000.0)) : 1.0;
    m_timer = m_clock.after(kProgressTickMs, [this] { tick(); });
}

void AppNotificationView::tick() {
    if (m_progress > 0) {
        m_progress = m_progress - m_step;
        if (m_progress < m_step * 1e-6) m_progress = 0;  // no rounding crumb left after the last step
        update();
        m_timer = m_clock.after(kProgressTickMs, [this] { tick(); });
    } else {
        m_timer.reset();
    }
}

void AppNotificationView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    const QPainterPath shape = outline(bounds);
    p.setClipPath(shape);

    QColor base = Qt::black;
    base.setAlphaF(0.9f);
    p.fillPath(shape, base);
    QLinearGradient gradient(bounds.topLeft(), bounds.bottomLeft());
    QColor top = Qt::black;
    top.setAlphaF(0.95f);
    QColor bottom = QColor::fromRgbF(0.15f, 0.15f, 0.15f);
    bottom.setAlphaF(0.9f);
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    p.fillPath(shape, gradient);

    QColor bar = notificationColor(m_type);
    bar.setAlphaF(0.8f);
    p.fillRect(
        QRectF(0, bounds.height() - kProgressHeight, std::max(m_progress, 0.0) * bounds.width(), kProgressHeight), bar);

    p.setClipping(false);
    QColor border = Qt::white;
    border.setAlphaF(0.1f);
    p.setPen(QPen(border, 0.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(outline(bounds.adjusted(0.25, 0.25, -0.25, -0.25)));
}

void AppNotificationView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap) {
        m_onTap();
        if (m_onClose) m_onClose();
    }
    event->accept();
}

// ---- placement ----

QPoint toastOrigin(const QRect& visibleFrame, const QSize& size) {
    const int x = visibleFrame.x() + visibleFrame.width() / 2 - size.width() / 2;
    const int bottom = visibleFrame.y() + visibleFrame.height() - NotificationManager::kBottomOffset;
    return {x, bottom - size.height()};
}

QScreen* toastScreen() {
    if (QWindow* key = QGuiApplication::focusWindow(); key && key->screen()) return key->screen();
    if (QScreen* primary = QGuiApplication::primaryScreen()) return primary;
    const QList<QScreen*> screens = QGuiApplication::screens();
    return screens.isEmpty() ? nullptr : screens.first();
}

// ---- the presenter ----

// Moves a window's opacity from `from` to `to` over `ms` on the clock.
class NotificationManager::Fade {
public:
    Fade(OverlayClock& clock, QWidget* window, double from, double to, int ms, QEasingCurve curve,
         std::function<void()> done)
        : m_clock(clock),
          m_window(window),
          m_from(from),
          m_to(to),
          m_ms(ms),
          m_curve(curve),
          m_done(std::move(done)),
          m_start(clock.now()) {
        m_window->setWindowOpacity(from);
        schedule(std::min(kFadeStepMs, m_ms));
    }

private:
    void schedule(int ms) {
        m_pending = m_clock.after(ms, [this] { step(); });
    }
    void step() {
        const double elapsedMs = (m_clock.now() - m_start) * 1000.0;
        // Within half a millisecond of the end counts as the end (clock rounding).
        const double t = m_ms - elapsedMs < 0.5 ? 1.0 : std::clamp(elapsedMs / m_ms, 0.0, 1.0);
        m_window->setWindowOpacity(m_from + (m_to - m_from) * m_curve.valueForProgress(t));
        if (t < 1) {
            // The last step lands on the end, so the fade takes exactly its time.
            schedule(std::clamp(static_cast<int>(std::lround(m_ms - elapsedMs)), 1, kFadeStepMs));
        } else if (m_done) {
            const auto done = m_done;  // may destroy this fade
            done();
        }
    }

    OverlayClock& m_clock;
    QWidget* m_window;
    double m_from;
    double m_to;
    int m_ms;
    QEasingCurve m_curve;
    std::function<void()> m_done;
    double m_start;
    std::unique_ptr<OverlayClock::Pending> m_pending;
};

struct NotificationManager::Fading {
    std::unique_ptr<QWidget> window;
    std::unique_ptr<Fade> fade;
};

NotificationManager::NotificationManager(OverlayClock& clock, UserDefaults* defaults, QObject* parent)
    : QObject(parent), m_clock(clock), m_defaults(defaults) {}

NotificationManager::~NotificationManager() {
    m_fadeIn.reset();
    m_dismissTimer.reset();
    m_fading.clear();
    m_window.reset();
}

bool NotificationManager::soundFeedbackEnabled() const {
    if (!m_defaults) return true;  // without settings there is no player either
    const QVariant value = m_defaults->object(settings::isSoundFeedbackEnabled);
    return !value.isValid() || value.toBool();
}

void NotificationManager::showNotification(const QString& title, NotificationType type, double durationSeconds) {
    showNotification(title, type, nullptr, durationSeconds);
}

void NotificationManager::showNotification(const QString& title, NotificationType type, std::function<void()> onTap,
                                           double durationSeconds) {
    // A new toast replaces the one shown, at once and without a fade.
    m_dismissTimer.reset();
    m_fadeIn.reset();
    m_window.reset();

    if (type == NotificationType::error && soundFeedbackEnabled() && m_playEscapeSound)
        m_playEscapeSound(kErrorSoundVolume);

    const double duration = saneDuration(durationSeconds);
    QScreen* screen = toastScreen();
    if (!screen) return;  // nowhere to show it

    // The card's actions run from the event loop, never inside the card's own event
    // handlers, so they may replace or close the toast freely.
    QPointer<NotificationManager> self(this);
    auto onClose = [self] {
        if (self)
            QMetaObject::invokeMethod(
                self.data(),
                [self] {
                    if (self) self->dismissNotification();
                },
                Qt::QueuedConnection);
    };
    std::function<void()> tap;
    if (onTap)
        tap = [self, onTap] {
            if (self) QMetaObject::invokeMethod(self.data(), onTap, Qt::QueuedConnection);
        };

    auto window = std::make_unique<QWidget>();
    window->setObjectName(QStringLiteral("notificationWindow"));
    configureOverlayWindow(window.get());
    auto* card = new AppNotificationView(title, type, duration, onClose, tap, m_clock, window.get());
    auto* fill = new QVBoxLayout(window.get());
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(card);
    const QSize size = card->size();
    window->setFixedSize(size);
    if (!compositorActive()) applyOverlayShape(window.get(), AppNotificationView::outline(QRectF(QPointF(), size)));
    window->setScreen(screen);
    window->move(toastOrigin(screen->availableGeometry(), size));
    stickToAllDesktops(window.get());
    window->setWindowOpacity(0);
    window->show();
    m_window = std::move(window);

    m_fadeIn = std::make_unique<Fade>(m_clock, m_window.get(), 0.0, 1.0, kFadeInMs, QEasingCurve(QEasingCurve::OutQuad),
                                      nullptr);
    m_dismissTimer = m_clock.after(qRound(duration * 1000), [self] {
        if (self) self->dismissNotification();
    });
}

void NotificationManager::dismissNotification() {
    if (!m_window) return;
    auto fading = std::make_unique<Fading>();
    fading->window = std::move(m_window);
    m_dismissTimer.reset();
    m_fadeIn.reset();
    Fading* entry = fading.get();
    fading->fade =
        std::make_unique<Fade>(m_clock, entry->window.get(), entry->window->windowOpacity(), 0.0, kFadeOutMs,
                               QEasingCurve(QEasingCurve::InQuad), [this, entry] {
                                   entry->window->close();
                                   std::erase_if(m_fading, [entry](const auto& f) { return f.get() == entry; });
                               });
    m_fading.push_back(std::move(fading));
}

}  // namespace quillsong
