#pragma once
// Checks of what a user sees at a window's default size: popups inside the screen, and
// texts that are not cut.
#include "ui/common/elided_label.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFontMetrics>
#include <QIcon>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QMetaObject>
#include <QPointer>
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

// Every shown label and text button below `root` shows its whole text: a one-line
// label or button is at least as wide as its text, a word-wrapped label at least as
// tall as its lines at its width (labels that elide on purpose show their whole text
// as a tooltip instead; previews capped to a number of lines are not checked).
inline ::testing::AssertionResult showsEveryTextWhole(const QWidget* root) {
    QStringList cut;
    for (const QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->width() <= 0) continue;
        if (const auto* elided = dynamic_cast<const ElidedLabel*>(w)) {
            if (elided->isElided() && elided->toolTip().isEmpty()) cut << elided->text();
            continue;
        }
        if (const auto* label = qobject_cast<const QLabel*>(w)) {
            if (label->text().isEmpty() || !label->pixmap().isNull()) continue;
            if (label->wordWrap()) {
                // A preview capped to its first lines on purpose (a maximum height) is left
                // alone; a pixel or two of rounding is no lost line.
                const bool capped = label->maximumHeight() < QWIDGETSIZE_MAX;
                if (!capped && label->height() + 2 < label->heightForWidth(label->width())) cut << label->text();
            } else if (label->width() < label->minimumSizeHint().width()) {
                cut << label->text();
            }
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

// Checks every popover and dialog of the process as it opens: a test fails when one of
// them cuts a text. Installed on the application by every test executable.
class OpeningWindowTextCheck : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
        auto* window = static_cast<QWidget*>(watched);
        if (!window->isWindow() || qobject_cast<QMenu*>(window)) return false;
        const Qt::WindowType type = window->windowType();
        if (type != Qt::Popup && type != Qt::Dialog && type != Qt::Sheet) return false;
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        if (!test) return false;
        // Once the window has handled its own show (a message box sizes itself there).
        QMetaObject::invokeMethod(
            this,
            [window = QPointer<QWidget>(window), test, type] {
                if (!window || !window->isVisible()) return;
                if (::testing::UnitTest::GetInstance()->current_test_info() != test) return;
                const ::testing::AssertionResult whole = showsEveryTextWhole(window);
                if (!whole)
                    ADD_FAILURE() << "the " << (type == Qt::Popup ? "popover " : "dialog ")
                                  << window->objectName().toStdString() << " (" << window->width() << " x "
                                  << window->height() << ") " << whole.message();
            },
            Qt::QueuedConnection);
        return false;
    }
};

}  // namespace quillsong::test
