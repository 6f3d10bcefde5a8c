#pragma once
#include <QVector>
#include <QWidget>

namespace quillsong {

// A 32-pixel strip of bars for a recording's waveform and the playback progress.
// Clicking or dragging seeks; while the pointer is over it, the time under the
// pointer floats above the strip. Left and Right seek by 5 s from the keyboard.
class WaveformView : public QWidget {
    Q_OBJECT
public:
    explicit WaveformView(QWidget* parent = nullptr);

    void setState(const QVector<float>& samples, double currentTime, double duration, bool isLoading);
    // Whether bar `index` of `count` lies before the position.
    static bool isPlayed(int index, int count, double currentTime, double duration);

    QSize sizeHint() const override { return {300, 32}; }

Q_SIGNALS:
    void seekRequested(double seconds);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void seekTo(double x);

    QVector<float> m_samples;
    double m_currentTime = 0;
    double m_duration = 0;
    bool m_isLoading = false;
    bool m_isHovering = false;
    double m_hoverX = 0;
};

}  // namespace quillsong
