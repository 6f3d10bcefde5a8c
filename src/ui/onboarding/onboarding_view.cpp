#include "ui/onboarding/onboarding_view.h"

#include "ui/common/app_icon.h"
#include "ui/onboarding/onboarding_permissions_view.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace quillsong {

bool isWaylandSession() {
    return qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// The product name filled with a blue, purple and pink gradient.
class GradientTitle : public QWidget {
public:
    GradientTitle(const QString& text, QWidget* parent) : QWidget(parent), m_text(text) {
        setAccessibleName(text);
        setPixelSize(50);
    }
    void setPixelSize(int size) {
        m_font = font();
        m_font.setPixelSize(size);
        m_font.setBold(true);
        setFixedHeight(QFontMetrics(m_font).height() + 4);
        update();
    }
    int pixelSize() const { return m_font.pixelSize(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QFontMetricsF metrics(m_font);
        const qreal w = metrics.horizontalAdvance(m_text);
        const qreal x = (width() - w) / 2.0;
        QLinearGradient fill(QPointF(x, 0), QPointF(x + w, 0));
        fill.setColorAt(0, QColor(0x0a, 0x84, 0xff));
        fill.setColorAt(0.5, QColor(0xbf, 0x5a, 0xf2));
        fill.setColorAt(1, QColor(0xff, 0x37, 0x5f));
        QPainterPath path;
        path.addText(QPointF(x, metrics.ascent() + 2), m_font, m_text);
        p.fillPath(path, fill);
    }

private:
    QString m_text;
    QFont m_font;
};

namespace {

void fadeWith(QWidget* widget, qreal opacity) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

}  // namespace

OnboardingView::OnboardingView(OnboardingServices services, QWidget* parent)
    : OnboardingBackgroundView(parent), m_services(std::move(services)) {
    setObjectName(QStringLiteral("onboardingView"));
    setMinimumSize(880, 780);

    const StepColumn step = makeStepColumn(this, QMargins(20, 0, 20, 35), 0);
    QWidget* content = step.content;
    QVBoxLayout* column = step.column;
    column->addStretch(1);

    m_icon = new QLabel(content);
    m_icon->setPixmap(quillsongIcon().pixmap(QSize(120, 120), devicePixelRatioF()));
    m_icon->setAlignment(Qt::AlignCenter);
    m_icon->setAccessibleName(QStringLiteral("Quillsong"));
    column->addWidget(m_icon);
    column->addSpacing(24);
    m_welcome = onboardingLabel(QStringLiteral("Welcome to"), 30, QFont::DemiBold, 1.0, content);
    m_welcome->setAlignment(Qt::AlignCenter);
    column->addWidget(m_welcome);
    column->addSpacing(8);
    m_title = new GradientTitle(QStringLiteral("Quillsong"), content);
    column->addWidget(m_title);
    column->addSpacing(24);
    m_tagline = onboardingLabel(QStringLiteral("Transform your voice into perfect text with AI-powered transcription"),
                                24, QFont::Medium, 0.7, content);
    m_tagline->setAlignment(Qt::AlignCenter);
    m_tagline->setWordWrap(true);
    column->addWidget(m_tagline);
    m_header = {m_icon, m_welcome, m_title, m_tagline};
    for (QWidget* w : m_header) fadeWith(w, 0);

    column->addSpacing(40);
    m_typewriter = new TypewriterRoles(content);
    m_typewriter->setContentsMargins(40, 0, 40, 0);
    m_typewriter->hide();
    column->addWidget(m_typewriter);
    column->addStretch(1);
    column->addSpacing(39);  // at least 5 % of the window's minimum height

    m_actions = new QWidget(content);
    auto* actions = new QVBoxLayout(m_actions);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(20);
    m_getStarted = new PillButton(QStringLiteral("Get Started"), Qt::white, Qt::black, m_actions);
    m_getStarted->setObjectName(QStringLiteral("getStartedButton"));
    actions->addWidget(m_getStarted, 0, Qt::AlignHCenter);
    m_skipTour = new SkipButton(QStringLiteral("Skip Tour"), m_actions);
    m_skipTour->setObjectName(QStringLiteral("skipTourButton"));
    actions->addWidget(m_skipTour, 0, Qt::AlignHCenter);
    m_actions->hide();
    column->addWidget(m_actions);

    connect(m_getStarted, &QPushButton::clicked, this, &OnboardingView::getStarted);
    connect(m_skipTour, &QPushButton::clicked, this, [this] {
        if (m_services.complete) m_services.complete();
    });
    applySizes();
}

void OnboardingView::showEvent(QShowEvent* event) {
    OnboardingBackgroundView::showEvent(event);
    if (m_entered) return;
    m_entered = true;
    startEntranceAnimation();
}

void OnboardingView::resizeEvent(QResizeEvent* event) {
    OnboardingBackgroundView::resizeEvent(event);
    applySizes();
}

// Width-dependent sizes, capped (a window of 770 points or more shows them all at their cap).
void OnboardingView::applySizes() {
    const int w = width();
    auto setPixels = [](QLabel* label, int size) {
        QFont f = label->font();
        f.setPixelSize(size);
        label->setFont(f);
    };
    setPixels(m_welcome, int(std::min(30.0, 0.045 * w)));
    m_title->setPixelSize(int(std::min(50.0, 0.065 * w)));
    setPixels(m_tagline, int(std::min(24.0, 0.032 * w)));
    m_getStarted->setFixedWidth(int(std::min(200.0, 0.3 * w)));
}

void OnboardingView::startEntranceAnimation() {
    auto* fade = new QVariantAnimation(this);
    fade->setStartValue(m_textOpacity);
    fade->setEndValue(1.0);
    fade->setDuration(textAnimationDurationMs);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    connect(fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setTextOpacity(v.toDouble()); });
    QTimer::singleShot(animationDelayMs, fade, [fade] { fade->start(QAbstractAnimation::DeleteWhenStopped); });
    QTimer::singleShot(3 * animationDelayMs, this, [this] {
        m_showSecondaryElements = true;
        m_typewriter->show();
        m_actions->show();
        fadeWith(m_actions, 0);
        auto* rise = new QVariantAnimation(this);
        rise->setStartValue(0.0);
        rise->setEndValue(1.0);
        rise->setDuration(500);
        rise->setEasingCurve(QEasingCurve::OutBack);
        connect(rise, &QVariantAnimation::valueChanged, this,
                [this](const QVariant& v) { fadeWith(m_actions, std::clamp(v.toDouble(), 0.0, 1.0)); });
        connect(rise, &QAbstractAnimation::finished, this, [this] { m_actions->setGraphicsEffect(nullptr); });
        rise->start(QAbstractAnimation::DeleteWhenStopped);
        m_getStarted->setFocus();
    });
}

void OnboardingView::setTextOpacity(qreal opacity) {
    m_textOpacity = opacity;
    for (QWidget* w : m_header) {
        if (opacity >= 1.0) w->setGraphicsEffect(nullptr);
        else fadeWith(w, opacity);
    }
}

void OnboardingView::getStarted() {
    if (m_permissions) return;  // a second press while the steps slide in
    m_permissions = new OnboardingPermissionsView(m_services);
    presentOver(m_permissions);
}

void OnboardingView::pauseOwnAnimations(bool paused) { m_typewriter->setPaused(paused); }

}  // namespace quillsong
