#pragma once
// Where a popover opens next to the control it belongs to: on the preferred side of
// the anchor, centred on it, and always inside the screen's available area. When the
// preferred side has no room it opens on the other side; a popover taller than the
// screen is shortened to it.
#include <QRect>

class QWidget;

namespace quillsong {

enum class PopoverSide { below, above, trailing };

// The popover's frame for an anchor (global coordinates) on a screen's available area.
QRect popoverGeometry(const QRect& anchor, const QSize& size, const QRect& available, PopoverSide preferred,
                      int gap = 4);

// The size a popover's contents need: its hinted width within its own width limits, and
// the height its layout needs at that width, so wrapped text gets every line.
QSize fittedPopoverSize(const QWidget* popover);

// Sizes `popover` to fit its contents (unless it was given a size) and moves it beside
// `anchor` on the anchor's screen.
void placePopover(QWidget* popover, const QWidget* anchor, PopoverSide preferred = PopoverSide::below, int gap = 4);

}  // namespace quillsong
