#pragma once
// Window set-up shared by the recorder panels, their popovers, the toasts and the
// announcement panel: frameless tool windows above everything that never take the
// keyboard focus and sit on every desktop; translucent where a compositor runs,
// shaped by a mask where none does.
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace quillsong {

// Makes `window` a non-activating overlay window (before it is first shown).
void configureOverlayWindow(QWidget* window);

// Whether the desktop composites translucent windows; true on platforms that draw
// offscreen.
bool compositorActive();

// Limits `window` to the outline `shape` (window coordinates), so the transparent
// rest neither shows nor takes clicks; with a compositor the mask keeps a pixel of
// antialiased fringe, without one it is the exact outline.
void applyOverlayShape(QWidget* window, const QPainterPath& shape);

// Before the first show: asks the window manager to keep `window` on every virtual
// desktop, above others and out of the task bar (X11).
void stickToAllDesktops(QWidget* window);

// The next panel of an overlay, built ahead. Creating a native window with its hints
// costs round trips to the display server (over 10 ms), so it is done while the app is
// idle, and a show only adds the view and maps the window. A panel is taken once: each
// show still gets a window that was never shown before.
template <typename Panel>
class PanelInReserve {
public:
    static constexpr int kQuietMs = 500;  // after start-up or a hide, before building

    explicit PanelInReserve(std::function<Panel*()> make) : m_make(std::move(make)) {
        m_timer.setSingleShot(true);
        m_timer.setInterval(kQuietMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { prepare(); });
    }
    ~PanelInReserve() { delete m_panel.data(); }
    PanelInReserve(const PanelInReserve&) = delete;
    PanelInReserve& operator=(const PanelInReserve&) = delete;

    // Builds one once the app has been quiet for a while (a later call waits anew).
    void prepareLater() {
        if (!m_panel) m_timer.start();
    }
    // Builds one now, unless one is waiting.
    void prepare() {
        if (!m_panel) m_panel = m_make();
    }
    // The waiting panel, else a new one; the caller owns it.
    Panel* take() {
        m_timer.stop();
        Panel* panel = m_panel ? m_panel.data() : m_make();
        m_panel = nullptr;
        return panel;
    }
    Panel* waiting() const { return m_panel; }

private:
    std::function<Panel*()> m_make;
    QPointer<Panel> m_panel;
    QTimer m_timer;
};

}  // namespace quillsong
