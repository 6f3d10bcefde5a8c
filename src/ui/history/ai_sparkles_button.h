#pragma once
#include <QAbstractButton>

class QTimer;

namespace quillsong {

// The "AI" button of the history detail: the sparkles symbol and "AI" on a capsule.
// While AI processing is configured the capsule shows a slowly moving multicoloured
// gradient (a glowing rim on black in a dark palette), animated only while shown;
// otherwise it is a quiet grey.
class AISparklesButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit AISparklesButton(QWidget* parent = nullptr);

    void setConfigured(bool configured);
    bool isConfigured() const { return m_configured; }
    // The animation's phase; it grows by 0.16 every 16 ms while the button is shown.
    float phase() const { return m_t; }
    bool isAnimating() const;
    QSize sizeHint() const override;

    // The moving mesh points 3 to 8 at a phase, in unit coordinates.
    static QList<QPointF> meshPoints(float t);

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void changeEvent(QEvent* event) override;

private:
    void updateTimer();
    QImage gradientImage(const QSize& size, bool dark) const;

    bool m_configured = false;
    float m_t = 0;
    QTimer* m_timer;
};

}  // namespace quillsong
