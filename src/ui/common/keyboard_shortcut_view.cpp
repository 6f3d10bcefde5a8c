#include "ui/common/keyboard_shortcut_view.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>

namespace quillsong {
namespace {

constexpr qreal kCornerRadius = 8;
constexpr int kPaddingH = 12, kPaddingV = 8;
constexpr int kShadowBlur = 3, kShadowOffset = 2;
// A spring of response 0.2 s and damping 0.6 overshoots a little and settles: an
// out-back curve over the response time reads the same.
constexpr int kSpringMs = 200;

struct KeyName {
    int key;
    const char* label;
};
// ISO 9995-7 symbols, as printed on keyboards, for the keys that have one.
constexpr KeyName kKeyNames[] = {
    {Qt::Key_Space, "Space"},  {Qt::Key_Return, "↩"},    {Qt::Key_Enter, "↩"},      {Qt::Key_Escape, "⎋"},
    {Qt::Key_Tab, "⇥"},        {Qt::Key_Backtab, "⇥"},   {Qt::Key_Backspace, "⌫"},  {Qt::Key_Home, "↖"},
    {Qt::Key_End, "↘"},        {Qt::Key_PageUp, "⇞"},    {Qt::Key_PageDown, "⇟"},   {Qt::Key_Up, "↑"},
    {Qt::Key_Down, "↓"},       {Qt::Key_Left, "←"},      {Qt::Key_Right, "→"},      {Qt::Key_Period, "."},
    {Qt::Key_Comma, ","},      {Qt::Key_Semicolon, ";"}, {Qt::Key_Apostrophe, "'"}, {Qt::Key_Slash, "/"},
    {Qt::Key_Backslash, "\\"}, {Qt::Key_Minus, "-"},     {Qt::Key_Equal, "="},
};

QPainterPath capShape(const QRectF& rect) {
    QPainterPath path;
    path.addRoundedRect(rect, kCornerRadius, kCornerRadius);
    return path;
}

QColor withAlpha(QColor color, qreal alpha) {
    color.setAlphaF(float(alpha));
    return color;
}

}  // namespace

QString keyCapLabel(int key) {
    for (const KeyName& name : kKeyNames)
        if (name.key == key) return QString::fromUtf8(name.label);
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) return QString(QChar(key));
    // Function keys and the rest by the name the desktop gives them ("F5", "Del").
    const QString name = QKeySequence(key).toString(QKeySequence::NativeText);
    return name.isEmpty() ? QString::number(key) : name;
}

QStringList shortcutKeySymbols(const Shortcut& shortcut) {
    QStringList symbols;
    // Ctrl stands where Command stands on other systems, so it leads.
    if (shortcut.modifiers & Qt::ControlModifier) symbols << QStringLiteral("Ctrl");
    if (shortcut.modifiers & Qt::AltModifier) symbols << QStringLiteral("Alt");
    if (shortcut.modifiers & Qt::ShiftModifier) symbols << QStringLiteral("Shift");
    if (shortcut.modifiers & Qt::MetaModifier) symbols << QStringLiteral("Super");
    symbols << keyCapLabel(shortcut.key);
    return symbols;
}

KeyCapView::KeyCapView(const QString& text, QWidget* parent)
    : QWidget(parent), m_text(text), m_spring(new QVariantAnimation(this)) {
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_spring->setDuration(kSpringMs);
    m_spring->setEasingCurve(QEasingCurve::OutBack);
    connect(m_spring, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_scale = value.toReal();
        update();
    });
}

bool KeyCapView::isDarkAppearance() const { return palette().color(QPalette::Window).lightnessF() < 0.5; }

QColor KeyCapView::labelColor() const { return isDarkAppearance() ? QColor(Qt::white) : QColor(Qt::black); }

QColor KeyCapView::faceColor() const {
    return isDarkAppearance() ? QColor::fromRgbF(0.2f, 0.2f, 0.2f) : QColor(Qt::white);
}

QFont KeyCapView::labelFont() const {
    QFont f = font();
    f.setPointSizeF(m_pointSize);
    f.setWeight(QFont::DemiBold);
    return f;
}

QSize KeyCapView::sizeHint() const {
    const QFontMetrics metrics(labelFont());
    const QSize label(metrics.horizontalAdvance(m_text), metrics.height());
    // Room for the shadow below and its blur around.
    const qreal ratio = m_pointSize / 25.0;  // the padding shrinks with the label
    const int padH = qMax(4, qRound(kPaddingH * ratio)), padV = qMax(2, qRound(kPaddingV * ratio));
    return label + QSize(2 * padH + 2 * kShadowBlur, 2 * padV + 2 * kShadowBlur + kShadowOffset);
}

void KeyCapView::setLabelPointSize(qreal points) {
    m_pointSize = points;
    updateGeometry();
    update();
}

void KeyCapView::pressKeyCap() {
    setPressed(true);
    // Each tap schedules its own release.
    QTimer::singleShot(releaseDelayMs, this, [this] { setPressed(false); });
}

void KeyCapView::setPressed(bool pressed) {
    if (pressed == m_pressed) return;
    m_pressed = pressed;
    m_spring->stop();
    m_spring->setStartValue(m_scale);
    m_spring->setEndValue(pressed ? pressedScale : 1.0);
    m_spring->start();
}

void KeyCapView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) pressKeyCap();
    QWidget::mouseReleaseEvent(event);
}

void KeyCapView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) update();
    QWidget::changeEvent(event);
}

void KeyCapView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = isDarkAppearance();
    const QRectF cap = QRectF(rect()).adjusted(kShadowBlur, kShadowBlur, -kShadowBlur, -kShadowBlur - kShadowOffset);
    const QPointF centre = cap.center();
    p.translate(centre);
    p.scale(m_scale, m_scale);
    p.translate(-centre);
    const QPainterPath shape = capShape(cap);
    const QColor shade = dark ? QColor(Qt::black) : QColor(Qt::gray);

    // Drop shadow: the shape, offset down, in soft layers standing in for the blur.
    for (int i = kShadowBlur; i >= 1; --i) {
        p.fillPath(capShape(cap.translated(0, kShadowOffset).adjusted(-i, -i, i, i)),
                   withAlpha(shade, 0.3 / (kShadowBlur + 1)));
    }
    p.fillPath(capShape(cap.translated(0, kShadowOffset)), withAlpha(shade, 0.3));

    // Face: base colour fading to 20 % from the top-leading to the bottom-trailing corner.
    const QColor base = faceColor();
    QLinearGradient face(cap.topLeft(), cap.bottomRight());
    face.setColorAt(0, base);
    face.setColorAt(1, withAlpha(base, 0.2));
    p.fillPath(shape, face);
    // Gloss over the upper-left half.
    QLinearGradient gloss(cap.topLeft(), cap.center());
    gloss.setColorAt(0, withAlpha(Qt::white, dark ? 0.15 : 0.5));
    gloss.setColorAt(1, withAlpha(Qt::white, 0));
    p.fillPath(shape, gloss);

    // Inner shade: darker towards the bottom, moved a point down, inside the shape. The
    // shade's own fade times its mask's fade from clear gives a quadratic ramp.
    p.save();
    p.setClipPath(shape);
    QLinearGradient inner(cap.topLeft(), cap.bottomLeft());
    for (qreal t : {0.0, 0.25, 0.5, 0.75, 1.0}) inner.setColorAt(t, withAlpha(shade, 0.9 * t * t));
    p.fillPath(capShape(cap.translated(0, 1)), inner);
    // Highlight: the outline, a point up and left, faint.
    p.setPen(QPen(withAlpha(Qt::white, dark ? 0.1 : 0.3), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.drawPath(capShape(cap.translated(-1, -1)));
    p.restore();

    // Rim: a one-point border inside the outline.
    QLinearGradient rim(cap.topLeft(), cap.bottomRight());
    rim.setColorAt(0, withAlpha(Qt::white, dark ? 0.2 : 0.6));
    rim.setColorAt(1, withAlpha(dark ? QColor(Qt::black) : QColor(Qt::gray), 0.3));
    QPen rimPen(QBrush(rim), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    rimPen.setMiterLimit(10);
    p.setPen(rimPen);
    p.drawPath(capShape(cap.adjusted(0.5, 0.5, -0.5, -0.5)));

    p.setPen(labelColor());
    p.setFont(labelFont());
    p.drawText(cap, Qt::AlignCenter, m_text);
}

KeyboardShortcutView::KeyboardShortcutView(std::optional<Shortcut> shortcut, QWidget* parent)
    : QWidget(parent), m_row(new QHBoxLayout(this)) {
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(6);
    m_row->setAlignment(Qt::AlignVCenter);
    setShortcut(shortcut);
}

QList<KeyCapView*> KeyboardShortcutView::caps() const {
    QList<KeyCapView*> result;
    for (int i = 0; i < m_row->count(); ++i)
        if (auto* cap = qobject_cast<KeyCapView*>(m_row->itemAt(i)->widget())) result << cap;
    return result;
}

void KeyboardShortcutView::setCapPointSize(qreal points) {
    m_capPointSize = points;
    for (KeyCapView* cap : caps()) cap->setLabelPointSize(points);
}

void KeyboardShortcutView::setShortcut(std::optional<Shortcut> shortcut) {
    const QStringList labels = shortcut ? shortcutKeySymbols(*shortcut) : QStringList{QStringLiteral("Not Set")};
    m_shortcut = shortcut;
    QList<KeyCapView*> old = caps();
    QList<KeyCapView*> kept;
    for (const QString& label : labels) {
        KeyCapView* cap = nullptr;
        for (qsizetype i = 0; i < old.size(); ++i) {
            if (old[i]->text() == label) {
                cap = old.takeAt(i);
                break;
            }
        }
        if (!cap) {
            cap = new KeyCapView(label, this);
            cap->setLabelPointSize(m_capPointSize);
        }
        kept << cap;
    }
    for (KeyCapView* cap : old) delete cap;
    for (KeyCapView* cap : kept) m_row->removeWidget(cap);
    for (KeyCapView* cap : kept) m_row->addWidget(cap, 0, Qt::AlignVCenter);
}

}  // namespace quillsong
