#pragma once
// The notch recorder: a black band hanging from the top centre of the primary
// screen, with the two popover buttons on its left, the status on its right and the
// live partial transcript below it. Built on every show, destroyed on every hide.
#include "dictation/recorder_overlay.h"
#include "ui/common/overlay_clock.h"
#include "ui/common/overlay_window.h"
#include "recorder/recorder_controls.h"
#include "recorder/recorder_controller.h"

#include <QObject>
#include <QPainterPath>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>

class QLabel;
class QScreen;

namespace quillsong {

class NotchWindowManager;
class RecorderStatusDisplay;

// One step of the band's outline: a move, a line, or a quadratic curve with its
// control point.
struct NotchPathStep {
    enum Kind { move, line, quad } kind;
    QPointF to;
    QPointF control;
    bool operator==(const NotchPathStep&) const = default;
};

// The band's outline in `rect`: flared top corners of `topCornerRadius`, rounded
// bottom corners of `bottomCornerRadius`.
QList<NotchPathStep> notchShapeSteps(const QRectF& rect, qreal topCornerRadius, qreal bottomCornerRadius);
QPainterPath notchShapePath(const QRectF& rect, qreal topCornerRadius, qreal bottomCornerRadius);

namespace NotchGeometry {
inline constexpr int defaultNotchWidth = 200;
inline constexpr int panelHeight = 200;
inline constexpr int fallbackMenuBarHeight = 24;
// Width of the camera gap: 200 px (Linux screens report no safe-area insets).
int notchWidth(const QScreen* screen);
// Height of the top panel when the work area leaves room for one, else 24 px.
int menuBarHeight(const QScreen* screen);
// N + 160 wide, 200 high, centred at the top of the screen; 280 x 24 at (0, 0)
// without a screen.
QRect panelFrame(const QScreen* screen);
}  // namespace NotchGeometry

class NotchRecorderPanel : public QWidget {
    Q_OBJECT
public:
    NotchRecorderPanel();

private:
    void scheduleReframe();
};

class NotchRecorderView : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal topCornerRadius = 6;
    static constexpr qreal bottomCornerRadius = 10;
    static constexpr int transcriptPollMs = 100;

    NotchRecorderView(RecorderController* controller, const NotchWindowManager& manager, OverlayClock& clock,
                      QWidget* parent);
    ActivePopover& activePopover() { return m_activePopover; }
    // The band with its transcript row, in view coordinates (may reach past the edges).
    QRectF bandRect() const;
    bool isTranscriptShown() const { return m_transcriptShown; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void pollTranscript();
    void layoutBand();

    QPointer<RecorderController> m_controller;
    const NotchWindowManager& m_manager;
    ActivePopover m_activePopover;
    int m_notchWidth;
    int m_menuBarHeight;
    RecorderPromptButton* m_prompt;
    RecorderPowerModeButton* m_power;
    RecorderStatusDisplay* m_status;
    QWidget* m_divider;
    QLabel* m_transcript;
    QString m_fullTranscript;
    bool m_transcriptShown = false;
    QTimer m_poll;
};

class NotchWindowManager : public QObject, public RecorderOverlay {
    Q_OBJECT
public:
    explicit NotchWindowManager(RecorderController* controller, OverlayClock& clock = OverlayClock::system(),
                                QObject* parent = nullptr);
    ~NotchWindowManager() override;

    void show() override;
    void hide() override;
    bool isVisible() const override { return m_isVisible; }
    void prepareNextShow() override {
        if (!m_isVisible) m_reserve.prepareLater();
    }

    NotchRecorderPanel* panel() const { return m_panel; }
    // The panel the next show will use, built ahead while hidden (none yet: built then).
    PanelInReserve<NotchRecorderPanel>& reserve() { return m_reserve; }

Q_SIGNALS:
    void visibleChanged(bool visible);

private:
    void releasePanel();

    QPointer<RecorderController> m_controller;
    OverlayClock& m_clock;
    bool m_isVisible = false;
    QPointer<NotchRecorderPanel> m_panel;
    PanelInReserve<NotchRecorderPanel> m_reserve{[] { return new NotchRecorderPanel; }};
};

}  // namespace quillsong
