#pragma once
// The middle of both recorder overlays: the live level bars, the same bars at rest,
// and the processing status with its dot animation; RecorderStatusDisplay picks one
// by the recording state.
#include "ui/common/overlay_clock.h"
#include "recorder/recorder_controller.h"

#include <QColor>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

#include <array>
#include <optional>

class QAbstractButton;
class QLabel;

namespace quillsong {

namespace LevelBars {
inline constexpr int barCount = 15;
inline constexpr double barWidth = 3;
inline constexpr double barSpacing = 2;
inline constexpr double minHeight = 4;
inline constexpr double maxHeight = 28;
inline constexpr int frameIntervalMs = 16;

// Height of live bar `index` at `time` (seconds since 1970) for the meter's average
// power (clamped to 0..1); minHeight when inactive.
double barHeight(int index, double time, double averagePower, bool isActive);
// Width of a row of `count` bars.
double rowWidth(int count = barCount, double width = barWidth, double spacing = barSpacing);
}  // namespace LevelBars

// Vertical scale of the status content for a menu-bar height: min((M - 8) / 25, 1),
// 1 without one.
double statusScale(std::optional<double> menuBarHeight);

// The dot after `current` in a ProgressAnimation of `dotCount` dots (-1: none lit).
int nextProgressDot(int current, int dotCount = 5);

class AudioVisualizer : public QWidget {
    Q_OBJECT
public:
    AudioVisualizer(RecorderController* source, QColor color, bool isActive, OverlayClock& clock,
                    QWidget* parent = nullptr);
    void setVerticalScale(double scale);
    QSize sizeHint() const override;
    bool isAnimating() const { return m_frames.isActive(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    QPointer<RecorderController> m_source;
    QColor m_color;
    bool m_isActive;
    OverlayClock& m_clock;
    double m_scale = 1.0;
    QTimer m_frames;
};

class StaticVisualizer : public QWidget {
    Q_OBJECT
public:
    StaticVisualizer(int barCount, double barWidth, double staticHeight, double barSpacing, QColor color,
                     QWidget* parent = nullptr);
    void setVerticalScale(double scale);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int m_barCount;
    double m_barWidth, m_staticHeight, m_barSpacing;
    QColor m_color;
    double m_scale = 1.0;
};

class ProgressAnimation : public QWidget {
    Q_OBJECT
public:
    static constexpr int dotCount = 5;
    static constexpr double dotSize = 3;
    static constexpr double dotSpacing = 2;

    ProgressAnimation(QColor color, double animationSpeed, QWidget* parent = nullptr);
    int currentDot() const { return m_currentDot; }
    int intervalMs() const { return m_timer.interval(); }
    bool isRunning() const { return m_timer.isActive(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    QColor m_color;
    int m_currentDot = 0;
    QTimer m_timer;
};

class ProcessingStatusDisplay : public QWidget {
    Q_OBJECT
public:
    enum class Mode { transcribing, enhancing };
    // With `cancel`, a small Cancel button stops the work.
    // `awaited`: the service a transcription waits for, shown as the phase ("Groq 0:12",
    // its tooltip "Waiting for Groq"); empty: "Transcribing".
    ProcessingStatusDisplay(Mode mode, QColor color, QWidget* parent = nullptr, std::function<void()> cancel = {},
                            const QString& awaited = {});
    Mode mode() const { return m_mode; }
    QString text() const { return m_phase; }  // the phase, without the time
    int elapsedSeconds() const { return m_seconds; }
    QAbstractButton* cancelButton() const { return m_cancel; }
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void fitLabel();
    void tick();
    Mode m_mode;
    QString m_phase;
    QLabel* m_label;
    ProgressAnimation* m_dots;
    QAbstractButton* m_cancel = nullptr;
    QTimer m_clock;
    int m_seconds = 0;
};

class RecorderStatusDisplay : public QWidget {
    Q_OBJECT
public:
    RecorderStatusDisplay(RecorderController* controller, std::optional<double> menuBarHeight, OverlayClock& clock,
                          QWidget* parent = nullptr);
    // The content for the current state (the one fading out is not counted).
    QWidget* content() const { return m_content; }
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    enum class Kind { live, rest, transcribing, enhancing };
    static Kind kindFor(RecordingState state);
    void refresh(bool animated);
    QWidget* build(Kind kind);
    void placeContent(QWidget* content);

    QPointer<RecorderController> m_controller;
    double m_scale;
    OverlayClock& m_clock;
    std::optional<Kind> m_kind;
    QWidget* m_content = nullptr;
};

}  // namespace quillsong
