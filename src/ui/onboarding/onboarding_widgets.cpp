#include "ui/onboarding/onboarding_widgets.h"
#include "ui/common/ui_icons.h"

#include <QGraphicsBlurEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsOpacityEffect>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QStyleOptionButton>
#include <QVariantAnimation>

#include <cmath>

namespace quillsong {

QColor onboardingAccent() { return QColor(0x0a, 0x84, 0xff); }

QPixmap onboardingIcon(const QString& name, const QColor& color, int size, qreal devicePixelRatio) {
    return monochromePixmap(QIcon(QStringLiteral(":/onboarding/%1.svg").arg(name)), color, size, devicePixelRatio);
}

QLabel* onboardingLabel(const QString& text, int pixelSize, QFont::Weight weight, qreal alpha, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    label->setFont(font);
    QPalette palette = label->palette();
    QColor white(Qt::white);
    white.setAlphaF(float(alpha));
    palette.setColor(QPalette::WindowText, white);
    label->setPalette(palette);
    return label;
}

// --- backdrop ---------------------------------------------------------------------------

OnboardingBackgroundView::OnboardingBackgroundView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_breath = new QVariantAnimation(this);
    m_breath->setStartValue(0.0);
    m_breath->setEndValue(1.0);
    m_breath->setDuration(4000);
    m_breath->setLoopCount(-1);
    // A breath is slow: 20 steps a second look smooth, and only the glow's square is repainted.
    connect(m_breath, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        constexpr qreal stepsPerBreath = 80;
        const qreal phase = std::round(value.toDouble() * stepsPerBreath) / stepsPerBreath;
        if (phase == m_phase) return;
        const QRect before = glowBounds();
        m_phase = phase;
        update(before | glowBounds());
    });
}

QPointF OnboardingBackgroundView::glowCentre() const { return {0.5 * width(), 0.3 * height()}; }

// A disc of 0.4 × the shorter side, softened far beyond its edge as a strong blur would.
qreal OnboardingBackgroundView::glowRadius() const {
    return 0.4 * std::min(width(), height()) * glowScale() / 2.0 + 100.0;
}

QRect OnboardingBackgroundView::glowBounds() const {
    const qreal r = glowRadius();
    return QRectF(glowCentre() - QPointF(r, r), QSizeF(2 * r, 2 * r)).toAlignedRect().adjusted(-1, -1, 1, 1);
}

// Eased in and out: faint and small at the ends of a cycle, brightest in its middle.
qreal OnboardingBackgroundView::glowOpacity() const { return 0.3 * (1.0 - std::cos(2.0 * M_PI * m_phase)) / 2.0; }

qreal OnboardingBackgroundView::glowScale() const { return 0.8 + 0.4 * (1.0 - std::cos(2.0 * M_PI * m_phase)) / 2.0; }

void OnboardingBackgroundView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_paused && m_breath->state() != QAbstractAnimation::Running) m_breath->start();
}

void OnboardingBackgroundView::setAnimationsPaused(bool paused) {
    m_paused = paused;
    if (paused) m_breath->pause();
    else if (m_breath->state() == QAbstractAnimation::Paused) m_breath->resume();
    else if (isVisible()) m_breath->start();
    pauseOwnAnimations(paused);
}

void OnboardingBackgroundView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const qreal dpr = devicePixelRatioF();
    if (m_shade.size() != size() * dpr) {
        m_shade = QPixmap(size() * dpr);
        m_shade.setDevicePixelRatio(dpr);
        QPainter shadePainter(&m_shade);
        const QRectF r = rect();
        shadePainter.fillRect(r, Qt::black);
        QLinearGradient shade(r.topLeft(), r.bottomLeft());
        shade.setColorAt(0, QColor(0, 0, 0, 255));
        shade.setColorAt(0.5, QColor(8, 8, 14, 204));
        shade.setColorAt(1, QColor(18, 16, 28, 153));
        shadePainter.fillRect(r, shade);
    }
    p.drawPixmap(0, 0, m_shade);

    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = glowCentre();
    const qreal radius = glowRadius();
    QRadialGradient glow(centre, radius);
    glow.setColorAt(0.0, QColor(0xa8, 0x55, 0xf7));
    glow.setColorAt(0.35, QColor(0xf9, 0x73, 0x16, 200));
    glow.setColorAt(0.6, QColor(0x3b, 0x82, 0xf6, 90));
    glow.setColorAt(1.0, QColor(0, 0, 0, 0));
    p.setOpacity(glowOpacity());
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(centre, radius, radius);
}

void OnboardingBackgroundView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_presented && !m_presented->property("sliding").toBool()) m_presented->setGeometry(rect());
}

void OnboardingBackgroundView::presentOver(QWidget* next) {
    if (m_presented || !next) return;
    m_presented = next;
    next->setParent(this);
    next->setGeometry(rect().translated(width(), 0));
    next->setProperty("sliding", true);
    auto* fade = new QGraphicsOpacityEffect(next);
    fade->setOpacity(0.0);
    next->setGraphicsEffect(fade);
    next->show();
    next->raise();

    auto* group = new QParallelAnimationGroup(this);
    auto* slide = new QPropertyAnimation(next, "pos", group);
    slide->setDuration(450);
    slide->setStartValue(QPoint(width(), 0));
    slide->setEndValue(QPoint(0, 0));
    slide->setEasingCurve(QEasingCurve::OutCubic);
    auto* opacity = new QPropertyAnimation(fade, "opacity", group);
    opacity->setDuration(450);
    opacity->setStartValue(0.0);
    opacity->setEndValue(1.0);
    group->addAnimation(slide);
    group->addAnimation(opacity);
    connect(group, &QAbstractAnimation::finished, this, [this, next] {
        next->setGraphicsEffect(nullptr);
        next->setProperty("sliding", false);
        next->setGeometry(rect());
        setAnimationsPaused(true);
        Q_EMIT presentationFinished();
    });
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

// --- buttons -----------------------------------------------------------------------------

PillButton::PillButton(const QString& text, QColor fill, QColor textColor, QWidget* parent)
    : QPushButton(text, parent), m_fill(std::move(fill)), m_text(std::move(textColor)) {
    setFixedSize(200, 50);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(text);
    QFont f = font();
    f.setPixelSize(18);
    f.setWeight(QFont::DemiBold);
    setFont(f);
    connect(this, &QPushButton::pressed, this, qOverload<>(&QWidget::update));
    connect(this, &QPushButton::released, this, qOverload<>(&QWidget::update));
}

void PillButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) p.setOpacity(0.5);
    const qreal s = pressScale();
    QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
    const QPointF c = r.center();
    r = QRectF(c.x() - r.width() * s / 2, c.y() - r.height() * s / 2, r.width() * s, r.height() * s);
    p.setPen(Qt::NoPen);
    p.setBrush(m_fill);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    if (hasFocus()) {
        QColor ring = m_fill == QColor(Qt::white) ? onboardingAccent() : QColor(255, 255, 255, 170);
        p.setPen(QPen(ring, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(-1, -1, 1, 1), r.height() / 2 + 1, r.height() / 2 + 1);
    }
    p.setPen(m_text);
    QFont f = font();
    f.setPixelSize(int(std::round(f.pixelSize() * s)));
    p.setFont(f);
    p.drawText(r, Qt::AlignCenter, text());
}

void PillButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (isEnabled()) animateClick();
        return;
    }
    QPushButton::keyPressEvent(event);
}

SkipButton::SkipButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(text);
    setAttribute(Qt::WA_Hover);
    QFont f = font();
    f.setPixelSize(13);
    setFont(f);
}

QSize SkipButton::sizeHint() const { return fontMetrics().size(0, text()) + QSize(16, 10); }

void SkipButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool lit = hasFocus() || underMouse();
    // 60 % white on the dark backdrop reads at a contrast of about 7:1; brighter when lit.
    p.setPen(QColor(255, 255, 255, lit ? 235 : 153));
    QFont f = font();
    f.setUnderline(hasFocus());
    p.setFont(f);
    p.drawText(rect(), Qt::AlignCenter, text());
}

void SkipButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        animateClick();
        return;
    }
    QPushButton::keyPressEvent(event);
}

OutlineButton::OutlineButton(const QString& text, QWidget* parent) : SkipButton(text, parent) {}

QSize OutlineButton::sizeHint() const { return fontMetrics().size(0, text()) + QSize(28, 12); }

void OutlineButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool lit = hasFocus() || underMouse();
    const QRectF r = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    p.setPen(hasFocus() ? QPen(onboardingAccent(), 2) : QPen(QColor(255, 255, 255, lit ? 150 : 90), 1));
    p.setBrush(QColor(255, 255, 255, lit ? 38 : 20));
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setPen(QColor(255, 255, 255, lit ? 255 : 230));
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}

// --- icon badge --------------------------------------------------------------------------

IconBadge::IconBadge(QWidget* parent) : QWidget(parent) { setFixedSize(100, 100); }

void IconBadge::setIcon(const QString& name, int size) {
    m_icon = name;
    m_size = size;
    setAccessibleName(name);
    update();
}

void IconBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = onboardingAccent();
    fill.setAlphaF(0.1f);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(rect());
    if (m_icon.isEmpty()) return;
    const QPixmap icon = onboardingIcon(m_icon, onboardingAccent(), m_size, devicePixelRatioF());
    const QSizeF logical = QSizeF(icon.size()) / icon.devicePixelRatio();
    p.drawPixmap(QPointF((width() - logical.width()) / 2, (height() - logical.height()) / 2), icon);
}

// --- typewriter --------------------------------------------------------------------------

const QList<std::pair<QString, QString>>& TypewriterRoles::roles() {
    static const QList<std::pair<QString, QString>> all = {
        {QStringLiteral("Voice Transcription, "), QStringLiteral("Reimagined")},
        {QStringLiteral("Dictate Anywhere "), QStringLiteral("You Type")},
        {QStringLiteral("Your Coding "), QStringLiteral("Assistant")},
        {QStringLiteral("Works in "), QStringLiteral("Every App")},
        {QString(), QStringLiteral("Private by Design")},
    };
    return all;
}

TypewriterRoles::TypewriterRoles(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(160);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(160);
    m_next.setSingleShot(true);
    connect(&m_next, &QTimer::timeout, this, &TypewriterRoles::step);
    m_cursor = new QVariantAnimation(this);
    m_cursor->setDuration(2 * cursorBlinkMs);
    m_cursor->setKeyValueAt(0.0, 1.0);
    m_cursor->setKeyValueAt(0.5, 0.0);
    m_cursor->setKeyValueAt(1.0, 1.0);
    m_cursor->setLoopCount(-1);
    // The fade in twelve steps: a frame for each step, not for each animation tick.
    connect(m_cursor, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const qreal alpha = std::round(value.toDouble() * 12) / 12;
        if (alpha == m_cursorAlpha) return;
        m_cursorAlpha = alpha;
        update();
    });
    setAccessibleName(QStringLiteral("Headline"));
}

void TypewriterRoles::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_started) return;
    m_started = true;
    startTyping();
    m_cursor->start();
}

void TypewriterRoles::setPaused(bool paused) {
    if (paused == m_paused) return;
    m_paused = paused;
    if (paused) {
        m_next.stop();
        m_cursor->pause();
    } else if (m_started) {
        m_cursor->resume();
        m_next.start(0);
    }
}

void TypewriterRoles::startTyping() {
    if (m_index >= roles().size()) return;
    m_typing = true;
    m_counter = 0;
    step();
}

// One step of the cycle: type a character, start deleting after the hold, delete a
// character, or after the gap begin the next headline.
void TypewriterRoles::step() {
    const auto& [lead, ending] = roles().at(m_index);
    const QString full = lead + ending;
    if (m_typing) {
        if (m_counter < full.size()) {
            m_displayed.append(full.at(m_counter++));
            update();
            m_next.start(typingSpeedMs);
        } else {
            m_typing = false;
            m_next.start(pauseDurationMs);
        }
        return;
    }
    if (!m_deleting && !m_displayed.isEmpty()) m_deleting = true;  // the hold has passed
    if (m_deleting) {
        if (!m_displayed.isEmpty()) {
            m_displayed.chop(1);
            update();
            m_next.start(deleteSpeedMs);
        } else {
            m_deleting = false;
            m_index = (m_index + 1) % int(roles().size());
            m_next.start(gapMs);
        }
        return;
    }
    startTyping();  // the gap has passed
}

QString TypewriterRoles::typedPart() const {
    const QString& lead = roles().at(m_index).first;
    return m_displayed.size() > lead.size() ? lead : m_displayed;
}

QString TypewriterRoles::highlightedPart() const {
    const auto& [lead, ending] = roles().at(m_index);
    if (m_displayed.size() <= lead.size()) return {};
    return ending.left(m_displayed.size() - lead.size());
}

namespace {

constexpr int kGlowBlurRadius = 30;

// `source` blurred by Qt's own blur (through a scene, the one public way to run it on an image).
QImage blurred(const QImage& source, qreal radius) {
    QGraphicsScene scene;
    QGraphicsPixmapItem* item = scene.addPixmap(QPixmap::fromImage(source));
    auto* blur = new QGraphicsBlurEffect;
    blur->setBlurRadius(radius);
    blur->setBlurHints(QGraphicsBlurEffect::PerformanceHint);  // as a drop shadow blurs
    item->setGraphicsEffect(blur);
    QImage out(source.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    scene.render(&painter, QRectF(out.rect()), QRectF(source.rect()));
    return out;
}

}  // namespace

QFont TypewriterRoles::headlineFont() const {
    QFont f = font();
    f.setPixelSize(42);
    f.setBold(true);
    return f;
}

qreal TypewriterRoles::textStart() const {
    const QFontMetricsF metrics(headlineFont());
    const qreal total = metrics.horizontalAdvance(typedPart()) + metrics.horizontalAdvance(highlightedPart()) +
                        metrics.horizontalAdvance(QStringLiteral("|"));
    return (width() - total) / 2.0;
}

qreal TypewriterRoles::baseline() const {
    const QFontMetricsF metrics(headlineFont());
    return (height() + metrics.ascent() - metrics.descent()) / 2.0;
}

// The headline without its cursor, starting at `x`; returns where the cursor goes.
qreal TypewriterRoles::drawHeadline(QPainter& p, qreal x) const {
    const QFont f = headlineFont();
    const QFontMetricsF metrics(f);
    const QString typed = typedPart();
    const QString highlighted = highlightedPart();
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QPointF(x, baseline()), typed);
    x += metrics.horizontalAdvance(typed);
    if (!highlighted.isEmpty()) {
        const qreal highlightWidth = metrics.horizontalAdvance(highlighted);
        QLinearGradient gradient(QPointF(x, 0), QPointF(x + highlightWidth, 0));
        gradient.setColorAt(0, QColor(124, 58, 237));
        gradient.setColorAt(1, QColor(249, 115, 22));
        QPainterPath path;
        path.addText(QPointF(x, baseline()), f, highlighted);
        p.fillPath(path, gradient);
        x += highlightWidth;
    }
    return x;
}

// The headline with its purple glow (its shape, tinted and blurred), made once per text
// and size; a paint only blends it and adds the cursor. Blurring and laying out the text
// on every paint (as a drop-shadow effect does) kept a core busy while the backdrop
// breathes. The glow is blurred at half size: a blur this soft looks the same.
const QImage& TypewriterRoles::headlineImage() {
    const qreal dpr = devicePixelRatioF();
    if (!m_glow.isNull() && m_glowIndex == m_index && m_glowText == m_displayed && m_glowSize == size() &&
        m_glowRatio == dpr)
        return m_glow;
    constexpr qreal scale = 0.5;
    const int pad = kGlowBlurRadius;
    QImage shape((QSizeF(size() + QSize(2 * pad, 2 * pad)) * dpr * scale).toSize(),
                 QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    {
        QPainter p(&shape);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(dpr * scale, dpr * scale);
        p.translate(pad, pad);
        drawHeadline(p, textStart());
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.resetTransform();
        p.fillRect(shape.rect(), QColor(124, 58, 237, 128));
    }
    m_glow = blurred(shape, kGlowBlurRadius * dpr * scale)
                 .scaled((QSizeF(shape.size()) / scale).toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    m_glow.setDevicePixelRatio(dpr);
    {
        QPainter p(&m_glow);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(pad, pad);
        m_cursorX = drawHeadline(p, textStart());
    }
    m_glowIndex = m_index;
    m_glowText = m_displayed;
    m_glowSize = size();
    m_glowRatio = dpr;
    return m_glow;
}

void TypewriterRoles::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.drawImage(QPointF(-kGlowBlurRadius, -kGlowBlurRadius), headlineImage());
    QColor orange(249, 115, 22);
    orange.setAlphaF(float(m_cursorAlpha));
    p.setPen(orange);
    p.setFont(headlineFont());
    p.drawText(QPointF(m_cursorX, baseline()), QStringLiteral("|"));
}

// --- step layout -----------------------------------------------------------------------

StepColumn makeStepColumn(QWidget* page, QMargins margins, int spacing, bool horizontalScrolling) {
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(page);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    if (!horizontalScrolling) scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral(
        "QScrollArea, QScrollArea > QWidget, QScrollArea > QWidget > QWidget { background: transparent; }"));
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    scroll->setWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(margins);
    column->setSpacing(spacing);
    return {content, column};
}

StepButtons addStepButtons(QVBoxLayout* column, QWidget* content, const QString& mainName, const QString& skipName) {
    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(16);
    auto* main = new PillButton(QString(), onboardingAccent(), Qt::white, content);
    main->setObjectName(mainName);
    buttons->addWidget(main, 0, Qt::AlignHCenter);
    auto* skip = new SkipButton(QStringLiteral("Skip for now"), content);
    skip->setObjectName(skipName);
    buttons->addWidget(skip, 0, Qt::AlignHCenter);
    column->addLayout(buttons);
    return {main, skip};
}

}  // namespace quillsong
