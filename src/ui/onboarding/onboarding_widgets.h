#pragma once
// The pieces every onboarding screen is made of: the animated dark backdrop with its
// breathing glow, the pill-shaped main button that dips while pressed, the faint text
// link, the outlined secondary button, the round icon badge and the typewriter headline
// of the welcome screen.
#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <utility>

class QLabel;
class QPainter;
class QVBoxLayout;
class QVariantAnimation;

namespace quillsong {

// The accent of the onboarding screens.
QColor onboardingAccent();
// One of the onboarding icons (resources/onboarding/<name>.svg) drawn in `color`.
QPixmap onboardingIcon(const QString& name, const QColor& color, int size, qreal devicePixelRatio = 1.0);
// A label in white at `alpha` with a bold or plain font of `pixelSize`.
QLabel* onboardingLabel(const QString& text, int pixelSize, QFont::Weight weight, qreal alpha, QWidget* parent);

// The backdrop every onboarding screen lies on: black, a top-to-bottom shade and a soft
// glow that breathes between faint and bright, four seconds a cycle. Screens derive
// from it; the next screen slides in over it from the trailing edge.
class OnboardingBackgroundView : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingBackgroundView(QWidget* parent = nullptr);

    qreal glowOpacity() const;
    qreal glowScale() const;
    // Stops the glow while something covers the screen (it would not be seen).
    void setAnimationsPaused(bool paused);
    bool animationsPaused() const { return m_paused; }

    // Lays `next` over this screen, filling it, and slides it in; `next` is owned by
    // this screen from then on. Once it is in place this screen's animations pause.
    void presentOver(QWidget* next);
    QWidget* presented() const { return m_presented; }

Q_SIGNALS:
    void presentationFinished();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Screens pause their own animations here too.
    virtual void pauseOwnAnimations(bool paused) { Q_UNUSED(paused); }

private:
    QPointF glowCentre() const;
    qreal glowRadius() const;
    QRect glowBounds() const;

    QVariantAnimation* m_breath;
    QPixmap m_shade;    // the still part of the backdrop, at its size
    qreal m_phase = 0;  // 0..1 of one breath
    bool m_paused = false;
    QWidget* m_presented = nullptr;
};

// The main button of a screen: a white or accent pill that dips to 97 % while pressed,
// dims to half when disabled and shows a ring when it has the keyboard focus. Return and
// Enter press it as Space does.
class PillButton : public QPushButton {
    Q_OBJECT
public:
    PillButton(const QString& text, QColor fill, QColor textColor, QWidget* parent = nullptr);
    qreal pressScale() const { return isDown() ? 0.97 : 1.0; }
    QSize sizeHint() const override { return {200, 50}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QColor m_fill;
    QColor m_text;
};

// A faint text link ("Skip for now"): only its caption, brighter under the pointer or
// with the keyboard focus.
class SkipButton : public QPushButton {
    Q_OBJECT
public:
    explicit SkipButton(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

// A secondary action inside a card ("Cancel Download"): the link's behaviour, drawn as
// an outlined capsule with near-white text, readable on the dark backdrop.
class OutlineButton : public SkipButton {
    Q_OBJECT
public:
    explicit OutlineButton(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A 100-point circle in the accent at 10 % holding an icon in the accent colour.
class IconBadge : public QWidget {
    Q_OBJECT
public:
    explicit IconBadge(QWidget* parent = nullptr);
    void setIcon(const QString& name, int size);
    QString iconName() const { return m_icon; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_icon;
    int m_size = 40;
};

// The welcome screen's headline: one of five lines typed character by character behind
// a blinking cursor, held for a second, deleted and followed by the next, for as long
// as it is shown. The lead-in is white, the ending has a violet-to-orange gradient.
class TypewriterRoles : public QWidget {
    Q_OBJECT
public:
    static const QList<std::pair<QString, QString>>& roles();
    static constexpr int typingSpeedMs = 50;
    static constexpr int deleteSpeedMs = 30;
    static constexpr int pauseDurationMs = 1000;
    static constexpr int gapMs = 300;
    static constexpr int cursorBlinkMs = 600;

    explicit TypewriterRoles(QWidget* parent = nullptr);

    QString displayedText() const { return m_displayed; }
    int currentIndex() const { return m_index; }
    bool isTyping() const { return m_typing; }
    bool isDeleting() const { return m_deleting; }
    QString typedPart() const;
    QString highlightedPart() const;
    void setPaused(bool paused);
    QSize sizeHint() const override { return {600, 160}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void startTyping();
    void step();
    QFont headlineFont() const;
    qreal textStart() const;
    qreal baseline() const;
    qreal drawHeadline(QPainter& p, qreal x) const;
    const QImage& headlineImage();

    QString m_displayed;
    int m_index = 0;
    int m_counter = 0;
    bool m_typing = false;
    bool m_deleting = false;
    bool m_started = false;
    bool m_paused = false;
    QTimer m_next;
    QVariantAnimation* m_cursor;
    qreal m_cursorAlpha = 1.0;
    QImage m_glow;        // headline m_glowIndex typed to m_glowText, glowing, at m_glowSize and m_glowRatio
    qreal m_cursorX = 0;  // where the cursor follows the text in m_glow
    int m_glowIndex = -1;
    QString m_glowText;
    QSize m_glowSize;
    qreal m_glowRatio = 0;
};

// A step's page: a frameless, transparent scroll area filling `page` and the column of
// its content (no horizontal scroll bar unless `horizontalScrolling`).
struct StepColumn {
    QWidget* content;
    QVBoxLayout* column;
};
StepColumn makeStepColumn(QWidget* page, QMargins margins, int spacing, bool horizontalScrolling = false);

// The step's accent button over its "Skip for now" link, centred, added to `column`.
struct StepButtons {
    PillButton* main;
    SkipButton* skip;
};
StepButtons addStepButtons(QVBoxLayout* column, QWidget* content, const QString& mainName, const QString& skipName);

}  // namespace quillsong
