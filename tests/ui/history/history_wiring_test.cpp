#include "support/app_fixture.h"

#include "shell/menu_bar_manager.h"
#include "platform/notifications/notification_center.h"
#include "ui/history/history_window_controller.h"
#include "ui/main/content_view.h"
#include "ui/main/main_window.h"

#include <QApplication>
#include <QTest>

namespace quillsong::test {
namespace {

using HistoryWiring = AppFixture;

QList<QWidget*> historyWindows() {
    QList<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == HistoryWindowController::windowIdentifier && w->isVisible()) out << w;
    return out;
}

TEST_F(HistoryWiring, SidebarDestinationAndMenuBarOpenTheOneHistoryWindow) {
    defaults->set(QStringLiteral("hasCompletedOnboarding"), true);
    QuillsongApp& quillsong = launch();
    quillsong.start();
    ASSERT_TRUE(quillsong.mainWindow());
    ContentView* content = quillsong.mainWindow()->contentView();
    ASSERT_TRUE(content);
    EXPECT_TRUE(historyWindows().isEmpty());

    quillsong.menuBarManager().openHistoryWindow();
    ASSERT_EQ(historyWindows().size(), 1);
    QWidget* first = historyWindows().first();
    Q_EMIT content->historyWindowRequested();
    NotificationCenter::defaultCenter().post(Notifications::navigateToDestination, {},
                                             {{Notifications::Keys::destination, QStringLiteral("History")}});
    ASSERT_EQ(historyWindows().size(), 1);
    EXPECT_EQ(historyWindows().first(), first);
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Quillsong — History"));
}

}  // namespace
}  // namespace quillsong::test
