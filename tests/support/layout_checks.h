#pragma once
// Checks of what a user sees at a window's default size: popups inside the screen, and
// texts that are not cut.
#include "ui/common/elided_label.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QScreen>
#include <QWidget>

namespace quillsong::test {

// The main window's first size, and the width its sidebar leaves to a page.
inline constexpr QSize mainWindowSize{950, 730};
inline constexpr int mainWindowSidebarWidth = 200;

// Shows `page` where the main window first shows its pages: in a window of the main
// window's size, centred on the screen, beside the sidebar's room.
inline void showAtMainWindowPlace(QWidget* page) {
    const QRect area = page->screen()->availableGeometry();
    page->resize(mainWindowSize.width() - mainWindowSidebarWidth, mainWindowSize.height());
    const QPoint centred = area.center() - QPoint(mainWindowSize.width() / 2, mainWindowSize.height() / 2);
    page->move(centred + QPoint(mainWindowSidebarWidth, 0));
    page->show();
}

// The window lies within its screen's available area.
inline ::testing::AssertionResult isInsideItsScreen(const QWidget* window) {
    if (!window) return ::testing::AssertionFailure() << "no window";
    const QScreen* screen = window->screen();
    if (!screen) return ::testing::AssertionFailure() << "no screen";
    const QRect area = screen->availableGeometry();
    const QRect frame = window->geometry();
    if (area.contains(frame)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << window->objectName().toStdString() << " at (" << frame.x() << ", "
                                         << frame.y() << ") " << frame.width() << " x " << frame.height()
                                         << " leaves the screen's area (" << area.x() << ", " << area.y() << ") "
                                         << area.width() << " x " << area.height();
}

// Every shown one-line label and text button below `root` is at least as wide as its
// text needs (labels that elide on purpose show their whole text as a tooltip instead).
inline ::testing::AssertionResult showsEveryTextWhole(const QWidget* root) {
    QStringList cut;
    for (const QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->width() <= 0) continue;
        if (const auto* elided = dynamic_cast<const ElidedLabel*>(w)) {
            if (elided->isElided() && elided->toolTip().isEmpty()) cut << elided->text();
            continue;
        }
        if (const auto* label = qobject_cast<const QLabel*>(w)) {
            if (label->wordWrap() || label->text().isEmpty() || !label->pixmap().isNull()) continue;
            if (label->width() < label->minimumSizeHint().width()) cut << label->text();
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
            if (button->text().isEmpty()) continue;
            QString text = button->text();
            text.remove(QLatin1Char('&'));
            const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
            if (button->width() < button->fontMetrics().horizontalAdvance(text) + icon) cut << button->text();
        }
    }
    if (cut.isEmpty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "cut: " << cut.join(QStringLiteral(" | ")).toStdString();
}

}  // namespace quillsong::test
