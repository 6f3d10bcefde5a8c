#include "history_fixture.h"

#include "platform/defaults/user_defaults.h"
#include "ui/history/history_window_controller.h"
#include "ui/history/transcription_history_view.h"

#include <QApplication>
#include <QTest>

namespace quillsong::test {
namespace {

using HistoryWindow = HistoryStoreTest;

int historyWindowCount() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == HistoryWindowController::windowIdentifier && w->isVisible()) ++n;
    return n;
}

TEST_F(HistoryWindow, OneWindowForEveryOpenAndItsFrameComesBack) {
    add(QStringLiteral("hello"), 1);
    UserDefaults defaults(AppPaths::applicationSupport() + QStringLiteral("/defaults.plist"));
    HistoryWindowController controller(defaults);
    controller.showHistoryWindow(*store);
    QWidget* window = controller.historyWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Quillsong — History"));
    EXPECT_EQ(window->size(), QSize(1100, 750));
    EXPECT_EQ(window->minimumSize(), QSize(1000, 700));
    ASSERT_TRUE(controller.historyView());
    EXPECT_EQ(controller.historyView()->displayedTranscriptions().size(), 1);

    window->showMinimized();
    controller.showHistoryWindow(*store);
    EXPECT_EQ(controller.historyWindow(), window);
    EXPECT_FALSE(window->isMinimized());
    EXPECT_EQ(historyWindowCount(), 1);

    window->setGeometry(QRect(QPoint(40, 50), QSize(1200, 800)));
    QTest::qWait(50);
    const QRect frame = window->geometry();
    window->close();
    QTest::qWait(10);  // the closed window is released
    EXPECT_FALSE(controller.historyWindow());
    ASSERT_TRUE(defaults.dataValue(QStringLiteral("NSWindow Frame QuillsongHistoryWindowFrame")));

    controller.showHistoryWindow(*store);
    ASSERT_TRUE(controller.historyWindow());
    EXPECT_EQ(controller.historyWindow()->size(), frame.size());
    EXPECT_EQ(historyWindowCount(), 1);
}

}  // namespace
}  // namespace quillsong::test

#include "input/hotkey_manager.h"
#include "input/keyboard_shortcuts.h"
#include "ui/history/history_shortcut_tip_view.h"

namespace quillsong::test {
namespace {

TEST_F(HistoryWindow, ShortcutTipRecordsAndClearsTheHistoryShortcut) {
    add(QStringLiteral("hello"), 1);
    UserDefaults defaults(AppPaths::applicationSupport() + QStringLiteral("/defaults.plist"));
    KeyboardShortcuts shortcuts(defaults, nullptr);
    HistoryActions actions;
    actions.shortcuts = &shortcuts;
    TranscriptionHistoryView view(*store, &defaults, actions);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto* tip = view.findChild<HistoryShortcutTipView*>();
    ASSERT_TRUE(tip && tip->isVisible());
    ShortcutRecorder* recorder = tip->recorder();
    ASSERT_TRUE(recorder);
    EXPECT_EQ(recorder->displayText(), QStringLiteral("Record Shortcut"));

    recorder->setFocus();
    QTest::keyClick(recorder, Qt::Key_Space);
    ASSERT_TRUE(recorder->isRecording());
    QTest::keyClick(recorder, Qt::Key_H);  // no modifier: not taken
    EXPECT_TRUE(recorder->isRecording());
    QTest::keyClick(recorder, Qt::Key_H, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(recorder->isRecording());
    const auto stored = shortcuts.shortcut(HotkeyManager::kOpenHistoryWindow);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->toString(), recorder->displayText());

    QTest::keyClick(recorder, Qt::Key_Backspace);  // clears the stored one
    EXPECT_FALSE(shortcuts.hasShortcut(HotkeyManager::kOpenHistoryWindow));

    // Selecting an entry replaces the placeholder and its tip.
    view.selectTranscription(view.displayedTranscriptions().first());
    EXPECT_FALSE(tip->isVisible());
}

}  // namespace
}  // namespace quillsong::test
