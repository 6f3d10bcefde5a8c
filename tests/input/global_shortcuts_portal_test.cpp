// The desktop's global shortcuts service through the real xdg-desktop-portal frontend
// and the test backend: one session, two bound shortcuts, and press/release of
// "push-to-talk" driving the hotkey manager's tap-or-hold logic.
#include "input_test_support.h"
#include "platform/notifications/notification_center.h"
#include "platform/portal/global_shortcuts_portal.h"
#include "support/desktop_portal.h"
#include "support/waits.h"

#include <QSignalSpy>
#include <QTest>

using namespace quillsong;
using namespace quillsong::test;

TEST(GlobalShortcutsPortal, PushToTalkTapsAndHoldsAndToggleToggles) {
    DesktopPortal desktop;
    ASSERT_TRUE(desktop.start());
    GlobalShortcutsPortal portal;
    QSignalSpy ready(&portal, &GlobalShortcutsPortal::ready);
    QSignalSpy failed(&portal, &GlobalShortcutsPortal::failed);
    portal.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ready.isEmpty() || !failed.isEmpty(); }, kEventWaitMs));
    ASSERT_TRUE(failed.isEmpty()) << failed[0][0].toString().toStdString();
    EXPECT_EQ(desktop.bound(), (QStringList{GlobalShortcutsPortal::toggleRecorder, GlobalShortcutsPortal::pushToTalk}));
    // Desktops that register only what CreateSession names get both, under a token
    // that is the same at every start.
    EXPECT_EQ(desktop.createdWith(),
              (QStringList{GlobalShortcutsPortal::toggleRecorder, GlobalShortcutsPortal::pushToTalk}));
    EXPECT_TRUE(desktop.session().endsWith(QStringLiteral("/quillsong"))) << desktop.session().toStdString();
    ASSERT_EQ(portal.boundShortcuts().size(), 2);
    EXPECT_EQ(portal.boundShortcuts()[1].properties.value(QStringLiteral("trigger_description")).toString(),
              QStringLiteral("CTRL+ALT+space"));

    HotkeyRig hotkeys;
    hotkeys.start();
    FakeDictation& dictation = hotkeys.dictation;
    QSignalSpy activated(&portal, &GlobalShortcutsPortal::activated);
    QSignalSpy deactivated(&portal, &GlobalShortcutsPortal::deactivated);
    const QString ptt = GlobalShortcutsPortal::pushToTalk;

    // The desktop's own times of the key events judge tap or hold, however late the
    // signals arrive; a press within the cooldown after the last accepted one is ignored.
    // Tap: hands-free recording, stopped by the next tap.
    ASSERT_TRUE(desktop.press(ptt, 10000) && desktop.release(ptt, 10100));
    ASSERT_TRUE(QTest::qWaitFor([&] { return deactivated.size() == 1; }, kEventWaitMs));
    EXPECT_EQ(dictation.toggles, 1);
    EXPECT_TRUE(dictation.visible);
    spin(600);  // past the cooldown between accepted presses
    ASSERT_TRUE(desktop.press(ptt, 11000) && desktop.release(ptt, 11100));
    ASSERT_TRUE(QTest::qWaitFor([&] { return deactivated.size() == 2; }, kEventWaitMs));
    EXPECT_EQ(dictation.toggles, 2);
    EXPECT_FALSE(dictation.visible);

    // Hold: starts on Activated, stops on Deactivated.
    spin(600);
    ASSERT_TRUE(desktop.press(ptt, 12000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dictation.toggles == 3; }, kEventWaitMs));
    ASSERT_TRUE(desktop.release(ptt, 13000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return deactivated.size() == 3; }, kEventWaitMs));
    EXPECT_EQ(dictation.toggles, 4);
    EXPECT_FALSE(dictation.visible);

    // "toggle-recorder" is a plain toggle of the controller, once per press however
    // often the key repeat activates it while held.
    int toggles = 0;
    QObject context;
    NotificationCenter::defaultCenter().addObserver(Notifications::toggleMiniRecorder, &context,
                                                    [&](const Notification&) { ++toggles; });
    const QString toggle = GlobalShortcutsPortal::toggleRecorder;
    ASSERT_TRUE(desktop.press(toggle, 14000) && desktop.press(toggle, 14600) && desktop.press(toggle, 14640));
    ASSERT_TRUE(desktop.release(toggle, 14700));
    ASSERT_TRUE(QTest::qWaitFor([&] { return deactivated.size() == 4; }, kEventWaitMs));
    EXPECT_EQ(toggles, 1);
    ASSERT_TRUE(desktop.press(toggle, 16000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return toggles == 2; }, kEventWaitMs));
    // Push-to-talk repeats while held: one hold.
    ASSERT_TRUE(desktop.press(ptt, 17000) && desktop.press(ptt, 17600) && desktop.press(ptt, 17640));
    ASSERT_TRUE(desktop.release(ptt, 18000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return deactivated.size() == 5; }, kEventWaitMs));
    EXPECT_EQ(dictation.toggles, 6);
    EXPECT_FALSE(dictation.visible);
    EXPECT_EQ(activated.size(), 6);
}
