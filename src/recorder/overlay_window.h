#pragma once
// Window set-up shared by the recorder panels and their popovers: frameless tool
// windows above everything that never take the keyboard focus and sit on every
// desktop; translucent where a compositor runs, shaped by a mask where none does.
#include <QPainterPath>
#include <QWidget>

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

}  // namespace quillsong
