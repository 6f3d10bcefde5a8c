// Placement, frame memory, the single main window and the onboarding window's limits,
// as a real window manager (openbox on a private Xvfb) carries them out.
#include "shell/menu_bar_manager.h"
#include "platform/defaults/user_defaults.h"
#include "support/private_desktop.h"
#include "support/waits.h"
#include "ui/main/window_manager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace quillsong;
using namespace quillsong::test;

namespace {

// Polls of 20 ms: half a minute for the window manager to act, as a loaded machine needs.
constexpr int kPolls = 1500;

const bool kDesktop = PrivateDesktop::startForThisProcess();

class WindowManagementTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kDesktop) << PrivateDesktop::lastError().toStdString();
        ASSERT_TRUE(view.isOpen());
        ASSERT_TRUE(dir.isValid());
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("settings.json")));
        windows = std::make_unique<WindowManager>(*defaults);
    }

    static std::unique_ptr<QWidget> contentWindow(QSize size = {800, 600}) {
        auto window = std::make_unique<QWidget>();
        window->resize(size);
        return window;
    }

    // Waits until the window manager has framed the window and given it the focus.
    ::testing::AssertionResult waitUntilActive(QWidget* window) {
        const unsigned long id = window->winId();
        for (int i = 0; i < kPolls; ++i) {
            if (view.isManaged(id) && view.activeWindow() == id && !view.frameGeometry(id).isEmpty())
                return ::testing::AssertionSuccess();
            QTest::qWait(20);
        }
        return ::testing::AssertionFailure()
               << "window " << id << " never became the active managed window (active: " << view.activeWindow() << ")";
    }
    // Waits until the window's frame stands at `topLeft` (the manager applies moves late).
    ::testing::AssertionResult waitForFrameAt(QWidget* window, QPoint topLeft) {
        QRect frame;
        for (int i = 0; i < kPolls; ++i) {
            frame = view.frameGeometry(window->winId());
            if (frame.topLeft() == topLeft) return ::testing::AssertionSuccess();
            QTest::qWait(20);
        }
        return ::testing::AssertionFailure()
               << "frame at " << frame.x() << "," << frame.y() << ", expected " << topLeft.x() << "," << topLeft.y();
    }
    // Waits until the window's frame is centred on the screen (within a few pixels: the
    // manager places the frame once it knows its decoration).
    ::testing::AssertionResult waitUntilCentred(QWidget* window) {
        if (!view.settle()) return ::testing::AssertionFailure() << "the window manager does not answer";
        QPoint offset;
        for (int i = 0; i < kPolls; ++i) {
            offset = view.frameGeometry(window->winId()).center() - view.screen().center();
            if (offset.manhattanLength() <= 3) return ::testing::AssertionSuccess();
            QTest::qWait(20);
        }
        return ::testing::AssertionFailure() << "off centre by " << offset.x() << "," << offset.y();
    }
    // Moves the window as the user drags it, and waits until it stands there.
    void moveThroughWindowManager(QWidget* window, QPoint clientTopLeft) {
        view.moveResize(window->winId(), QRect(clientTopLeft, QSize()), true, false);
        // Until both the server and the application have seen the move.
        for (int i = 0; i < kPolls && (view.clientGeometry(window->winId()).topLeft() != clientTopLeft ||
                                       window->geometry().topLeft() != clientTopLeft);
             ++i)
            QTest::qWait(20);
        ASSERT_EQ(view.clientGeometry(window->winId()).topLeft(), clientTopLeft);
        ASSERT_EQ(window->geometry().topLeft(), clientTopLeft);
    }
    // Closes the window the way its close button does: through the window manager.
    void closeThroughWindowManager(QWidget* window) {
        view.requestClose(window->winId());
        for (int i = 0; i < kPolls && window->isVisible(); ++i) QTest::qWait(20);
    }

    WindowManagerView view;
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<WindowManager> windows;
};

TEST_F(WindowManagementTest, FirstShowIsCentredAndTheLastPositionComesBack) {
    auto main = contentWindow();
    windows->configureMainWindow(main.get());
    ASSERT_TRUE(waitUntilActive(main.get()));
    EXPECT_EQ(main->objectName(), WindowManager::mainWindowIdentifier);
    EXPECT_EQ(view.title(main->winId()), QStringLiteral("Quillsong"));
    const QRect frame = view.frameGeometry(main->winId());
    const QPoint offset = frame.center() - view.screen().center();
    EXPECT_LE(std::abs(offset.x()), 2) << "frame centre off by " << offset.x() << "," << offset.y();
    EXPECT_LE(std::abs(offset.y()), 2) << "frame centre off by " << offset.x() << "," << offset.y();
    for (const char* action : {"_NET_WM_ACTION_CLOSE", "_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_RESIZE"})
        EXPECT_TRUE(view.allowedActions(main->winId()).contains(QLatin1String(action))) << action;

    // The user drags it elsewhere and closes it: the window is only hidden.
    moveThroughWindowManager(main.get(), QPoint(140, 90));
    const QRect moved = view.frameGeometry(main->winId());
    closeThroughWindowManager(main.get());
    ASSERT_FALSE(main->isVisible());
    EXPECT_FALSE(windows->didApplyInitialPlacement());

    // Still found by its identifier, and shown again where the user left it.
    EXPECT_EQ(windows->findMainWindow(), main.get());
    windows->configureMainWindow(main.get());
    ASSERT_TRUE(waitUntilActive(main.get()));
    EXPECT_TRUE(waitForFrameAt(main.get(), moved.topLeft()));

    // The next launch restores the saved frame into a new window.
    closeThroughWindowManager(main.get());
    main.reset();
    WindowManager nextLaunch(*defaults);
    auto again = contentWindow(QSize(400, 300));
    nextLaunch.configureMainWindow(again.get());
    ASSERT_TRUE(waitUntilActive(again.get()));
    EXPECT_TRUE(waitForFrameAt(again.get(), moved.topLeft()));
    EXPECT_EQ(view.frameGeometry(again->winId()).size(), moved.size());
}

TEST_F(WindowManagementTest, AWindowLargerThanTheScreenIsFittedWithItsTitleBarOnScreen) {
    auto main = contentWindow(QSize(1100, 1400));
    windows->configureMainWindow(main.get());
    ASSERT_TRUE(waitUntilActive(main.get()));
    const QRect frame = view.frameGeometry(main->winId());
    EXPECT_TRUE(view.screen().contains(frame))
        << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    EXPECT_EQ(frame.width(), 1100 + (frame.width() - view.clientGeometry(main->winId()).width()));
}

TEST_F(WindowManagementTest, ReconfiguringTheShownMainWindowLeavesItWhereTheUserPutIt) {
    auto main = contentWindow();
    windows->configureMainWindow(main.get());
    ASSERT_TRUE(waitUntilActive(main.get()));
    moveThroughWindowManager(main.get(), QPoint(60, 50));
    const QRect placed = view.frameGeometry(main->winId());

    windows->configureMainWindow(main.get());
    QTest::qWait(200);
    EXPECT_EQ(view.frameGeometry(main->winId()), placed);
    EXPECT_TRUE(windows->didApplyInitialPlacement());
}

TEST_F(WindowManagementTest, ASecondMainContentWindowIsClosedAndTheFirstComesToFront) {
    auto main = contentWindow();
    windows->configureMainWindow(main.get());
    ASSERT_TRUE(waitUntilActive(main.get()));

    // Another window of ours takes the focus, then a further window shows the main content.
    QLineEdit other;
    other.resize(300, 80);
    other.show();
    ASSERT_TRUE(waitUntilActive(&other));
    auto second = contentWindow();
    second->show();
    windows->configureMainWindow(second.get());

    EXPECT_FALSE(second->isVisible());
    EXPECT_NE(second->objectName(), WindowManager::mainWindowIdentifier);
    EXPECT_TRUE(waitUntilActive(main.get()));
    EXPECT_EQ(windows->findMainWindow(), main.get());
}

TEST_F(WindowManagementTest, OnboardingHasAMinimumSizeThatTheMainWindowDropsAgain) {
    auto window = contentWindow(QSize(1000, 820));
    windows->configureOnboardingWindow(window.get());
    ASSERT_TRUE(waitUntilActive(window.get()));
    const unsigned long id = window->winId();
    EXPECT_EQ(view.title(id), QStringLiteral("Quillsong Onboarding"));
    EXPECT_EQ(window->objectName(), WindowManager::onboardingWindowIdentifier);
    EXPECT_EQ(view.minimumSize(id), QSize(900, 780));
    EXPECT_TRUE(waitUntilCentred(window.get())) << "first shown";
    // Openbox keeps its close and minimise buttons whatever a client asks; what counts
    // here is that the window asks for none.
    EXPECT_EQ(view.offeredFunctions(id), (QStringList{"resize", "move", "maximize"}));

    // Asked to shrink it, the window manager stops at the minimum.
    const QPoint at = view.clientGeometry(id).topLeft();
    view.moveResize(id, QRect(at, QSize(500, 400)), false, true);
    ASSERT_TRUE(view.settle());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->size() == view.clientGeometry(id).size(); }, kEventWaitMs))
        << "the application never saw the size the window manager kept";
    const QSize shrunk = view.clientGeometry(id).size();
    EXPECT_GE(shrunk.width(), 900);
    EXPECT_GE(shrunk.height(), 780);

    // Finished onboarding: the same window becomes the main window, closable, with no
    // minimum of its own.
    windows->configureMainWindow(window.get());
    ASSERT_TRUE(waitUntilActive(window.get()));
    const unsigned long mainId = window->winId();
    EXPECT_EQ(window->objectName(), WindowManager::mainWindowIdentifier);
    EXPECT_EQ(view.title(mainId), QStringLiteral("Quillsong"));
    EXPECT_TRUE(waitUntilCentred(window.get())) << "as the main window";
    for (const char* function : {"close", "minimize", "resize"})
        EXPECT_TRUE(view.offeredFunctions(mainId).contains(QLatin1String(function))) << function;
    view.moveResize(mainId, QRect(view.clientGeometry(mainId).topLeft(), QSize(500, 400)), false, true);
    for (int i = 0; i < kPolls && view.clientGeometry(mainId).size() != QSize(500, 400); ++i) QTest::qWait(20);
    EXPECT_EQ(view.clientGeometry(mainId).size(), QSize(500, 400));
}

TEST_F(WindowManagementTest, MenuBarOnlyModeWithdrawsTheMainWindowAndBringsItBack) {
    auto main = contentWindow();
    windows->configureMainWindow(main.get());
    ASSERT_TRUE(waitUntilActive(main.get()));
    MenuBarManager menuBar(*defaults, *windows, /*trayAvailable=*/true);

    menuBar.setMenuBarOnly(true);
    for (int i = 0; i < kPolls && view.isManaged(main->winId()); ++i) QTest::qWait(20);
    EXPECT_FALSE(view.isManaged(main->winId()));
    EXPECT_EQ(windows->findMainWindow(), main.get());

    // Focusing from the tray while in the mode shows it; turning the mode off keeps it in front.
    QLineEdit other;
    other.show();
    ASSERT_TRUE(waitUntilActive(&other));
    menuBar.setMenuBarOnly(false);
    EXPECT_TRUE(waitUntilActive(main.get()));
}

}  // namespace
