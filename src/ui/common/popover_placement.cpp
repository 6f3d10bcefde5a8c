#include "ui/common/popover_placement.h"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace quillsong {

namespace {
int clampInto(int start, int length, int low, int high) { return std::max(low, std::min(start, high - length + 1)); }
}  // namespace

QRect popoverGeometry(const QRect& anchor, const QSize& wanted, const QRect& available, PopoverSide preferred,
                      int gap) {
    const QSize size = wanted.boundedTo(available.size());
    if (preferred == PopoverSide::trailing) {
        int x = anchor.right() + 1 + gap;
        if (x + size.width() - 1 > available.right()) x = anchor.left() - gap - size.width();
        x = clampInto(x, size.width(), available.left(), available.right());
        const int y = clampInto(anchor.top(), size.height(), available.top(), available.bottom());
        return QRect(QPoint(x, y), size);
    }
    const int centre = anchor.left() + anchor.width() / 2;
    const int x = clampInto(centre - size.width() / 2, size.width(), available.left(), available.right());
    const int belowY = anchor.bottom() + 1 + gap;
    const int aboveY = anchor.top() - gap - size.height();
    const bool fitsBelow = belowY + size.height() - 1 <= available.bottom();
    const bool fitsAbove = aboveY >= available.top();
    int y;
    if (preferred == PopoverSide::below) y = fitsBelow || !fitsAbove ? belowY : aboveY;
    else y = fitsAbove || !fitsBelow ? aboveY : belowY;
    if (!fitsBelow && !fitsAbove) {
        // No side has room: the side with more of it, shifted inside the screen.
        const int roomBelow = available.bottom() - anchor.bottom();
        const int roomAbove = anchor.top() - available.top();
        y = roomBelow >= roomAbove ? belowY : aboveY;
    }
    y = clampInto(y, size.height(), available.top(), available.bottom());
    return QRect(QPoint(x, y), size);
}

QSize fittedPopoverSize(const QWidget* popover) {
    // adjustSize() takes the height for the hinted width, which a fixed width overrides
    // afterwards: a wrapped text would then need more lines than it was given.
    QSize size = popover->sizeHint().expandedTo(popover->minimumSizeHint());
    size.setWidth(std::clamp(size.width(), popover->minimumWidth(), popover->maximumWidth()));
    if (QLayout* layout = popover->layout(); layout && layout->hasHeightForWidth())
        size.setHeight(layout->totalHeightForWidth(size.width()));
    else if (popover->hasHeightForWidth()) size.setHeight(popover->heightForWidth(size.width()));
    size.setHeight(std::clamp(size.height(), popover->minimumHeight(), popover->maximumHeight()));
    return size;
}

void placePopover(QWidget* popover, const QWidget* anchor, PopoverSide preferred, int gap) {
    if (!popover) return;
    if (!popover->testAttribute(Qt::WA_Resized)) popover->resize(fittedPopoverSize(popover));
    QRect anchorRect;
    QScreen* screen = nullptr;
    if (anchor) {
        anchorRect = QRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
        screen = anchor->screen();
    }
    if (!screen) screen = QGuiApplication::screenAt(anchorRect.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), popover->size());
    const QRect frame = popoverGeometry(anchorRect, popover->size(), available, preferred, gap);
    if (frame.size() != popover->size()) popover->resize(frame.size());
    popover->move(frame.topLeft());
}

}  // namespace quillsong
