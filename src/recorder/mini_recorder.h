#pragma once
// The mini recorder: a small black bar floating at the bottom centre of the primary
// screen while a dictation runs. Every show gets a fresh panel (its window built ahead,
// while hidden) and every hide destroys it.
#include "dictation/recorder_overlay.h"
#include "ui/common/overlay_clock.h"
#include "ui/common/overlay_window.h"
#include "recorder/recorder_controls.h"
#include "recorder/recorder_controller.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <optional>

namespace quillsong {

class MiniWindowManager;
class RecorderStatusDisplay;

class MiniRecorderPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelWidth = 240;
    static constexpr int panelHeight = 76;
    static constexpr int bottomMargin = 24;

    explicit MiniRecorderPanel(const QRect& frame);

protected:
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    std::optional<QPoint> m_dragOffset;
};

class MiniRecorderView : public QWidget {
    Q_OBJECT
public:
    static constexpr int mainContentHeight = 40;
    static constexpr int normalWidth = 184;
    static constexpr int cornerRadius = 20;
    static constexpr int buttonSize = 22;
    static constexpr int buttonMargin = 12;

    MiniRecorderView(RecorderController* controller, const MiniWindowManager& manager, OverlayClock& clock,
                     QWidget* parent);
    ActivePopover& activePopover() { return m_activePopover; }
    // The bar's rectangle in the view.
    QRect barRect() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    const MiniWindowManager& m_manager;
    ActivePopover m_activePopover;
    RecorderPromptButton* m_prompt;
    RecorderStatusDisplay* m_status;
    RecorderPowerModeButton* m_power;
};

class MiniWindowManager : public QObject, public RecorderOverlay {
    Q_OBJECT
public:
    explicit MiniWindowManager(RecorderController* controller, OverlayClock& clock = OverlayClock::system(),
                               QObject* parent = nullptr);
    ~MiniWindowManager() override;

    void show() override;
    void hide() override;
    bool isVisible() const override { return m_isVisible; }
    void prepareNextShow() override {
        if (!m_isVisible) m_reserve.prepareLater();
    }

    // The current panel; none while hidden.
    MiniRecorderPanel* panel() const { return m_panel; }
    // The panel the next show will use, built ahead while hidden (none yet: built then).
    PanelInReserve<MiniRecorderPanel>& reserve() { return m_reserve; }

    // 240 x 76, centred on the visible area and 24 px above its bottom; at (0, 0)
    // without a screen.
    static QRect panelFrame(std::optional<QRect> visibleArea);
    static QRect panelFrame();  // on the primary screen

Q_SIGNALS:
    void visibleChanged(bool visible);

private:
    void initializeWindow();
    void deinitializeWindow();

    QPointer<RecorderController> m_controller;
    OverlayClock& m_clock;
    bool m_isVisible = false;
    QPointer<MiniRecorderPanel> m_panel;
    PanelInReserve<MiniRecorderPanel> m_reserve{[] { return new MiniRecorderPanel(panelFrame()); }};
};

}  // namespace quillsong
