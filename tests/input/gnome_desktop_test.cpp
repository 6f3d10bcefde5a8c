// GNOME's own desktop portal (xdg-desktop-portal-gnome) behind Debian's frontend on the
// headless mutter rig. Quillsong runs there as an X11 client of mutter's XWayland, as
// it does on a GNOME session: mutter offers no data control, so the text goes on the
// X11 clipboard, which mutter hands to native Wayland windows, and the paste keys and
// Return go through the keyboard session the user grants in GNOME's dialog.
#include "input/cursor_paster.h"
#include "input/wayland_paster.h"
#include "input_test_support.h"
#include "platform/atspi/accessibility_status.h"
#include "platform/defaults/user_defaults.h"
#include "platform/portal/remote_desktop_keyboard.h"
#include "platform/wayland/seat_keymap.h"
#include "platform/wayland/wayland_connection.h"
#include "platform/wayland/wayland_session.h"
#include "support/accessible_dialog.h"
#include "support/child_test.h"
#include "support/desktop_portal.h"
#include "support/waits.h"

#include <QProcess>
#include <QTest>

#include <linux/input-event-codes.h>

using namespace quillsong;
using namespace quillsong::test;

namespace {
const QList<QString> kGnomeDictations{QStringLiteral("Café naïve – 日本語 😀"),
                                      QStringLiteral("The quick brown fox jumps over the lazy dog.")};

// The user answers GNOME's "Remote desktop" dialog: allows remote interaction, shares.
::testing::AssertionResult allowRemoteInteraction() {
    return answerDialog(QStringLiteral("xdg-desktop-portal-gnome"),
                        {{DialogControl::Kind::checkBox, QStringLiteral("Allow remote interaction")},
                         {DialogControl::Kind::button, QStringLiteral("Share")}});
}
}  // namespace

TEST(GnomeDesktop, PasteThroughTheGrantedKeyboardSessionLandsExactlyAndTheClipboardComesBack) {
    ASSERT_TRUE(requireRig(Rig::Mutter | Rig::AtSpi));
    const XDisplayAccess x11 = mutterX11Display();
    ASSERT_FALSE(x11.display.isEmpty()) << "the mutter rig named no XWayland display";
    QProcessEnvironment env;
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), x11.display);
    env.insert(QStringLiteral("XAUTHORITY"), x11.xauthority);
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), QString::fromLocal8Bit(mutterWaylandDisplay()));
    env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    // The accessibility library's own leak is recognised only with full stacks.
    const QString asan = qEnvironmentVariable("ASAN_OPTIONS");
    const QString fullStacks = QStringLiteral("fast_unwind_on_malloc=0");
    env.insert(QStringLiteral("ASAN_OPTIONS"), asan.isEmpty() ? fullStacks : asan + u':' + fullStacks);
    EXPECT_TRUE(passesInChild(QStringLiteral("GnomeDesktopOnXWayland.DISABLED_Paste"), env));
}

// Runs only inside the child process above, on mutter's XWayland.
TEST(GnomeDesktopOnXWayland, DISABLED_Paste) {
    ASSERT_TRUE(requireRig(Rig::Mutter | Rig::AtSpi));
    qunsetenv("SWAYSOCK");  // the sway rig runs beside this one
    DesktopPortal desktop;
    ASSERT_TRUE(desktop.startGnome());
    UserDefaults::standard().set(QStringLiteral("clipboardRestoreDelay"), 2.0);
    WaylandConnection connection(mutterWaylandDisplay());
    ASSERT_TRUE(connection.isConnected()) << connection.error().toStdString();
    // mutter offers neither data control nor a virtual keyboard: the X11 path pastes.
    ASSERT_EQ(WaylandPaster::forSession(UserDefaults::standard()), nullptr);
    SeatKeymap keymap(connection);
    // The accessibility switch is on, as the Permissions page asks, so that Power Mode
    // sees which application is focused.
    ASSERT_TRUE(AccessibilityStatus::requestEnabled());
    Peer peer({}, {},
              {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland")},
               {QStringLiteral("WAYLAND_DISPLAY"), QString::fromLocal8Bit(mutterWaylandDisplay())}});
    ASSERT_TRUE(peer.started());
    ASSERT_TRUE(peer.waitFor(QStringLiteral("ready"), 30000)) << "the Wayland peer never got the focus on mutter";

    // GNOME asks first. The rig's seat has no keyboard until a session's first key makes
    // one, as after a fresh start; the first dictation after the grant lands all the
    // same (a later session below finds the keyboard there).
    RemoteDesktopKeyboard keys(&keymap);
    ASSERT_TRUE(startKeyboardSession(keys, allowRemoteInteraction));
    ASSERT_TRUE(focusedApplicationIs(QStringLiteral("input_peer"))) << "the peer did not get the focus back";
    WaylandPaster::setSessionKeys(&keys);
    CursorPaster::pasteAtCursor(kGnomeDictations[0], UserDefaults::standard());
    EXPECT_TRUE(peer.waitForText(kGnomeDictations[0], kEventWaitMs))
        << "the first dictation after the grant: " << peer.lines().join(QStringLiteral(" / ")).toStdString();
    EXPECT_TRUE(keymap.hasKeymap()) << "mutter's seat has no keyboard";
    EXPECT_TRUE(
        QTest::qWaitFor([] { return !CursorPaster::isRestorePending(UserDefaults::standard()); }, kEventWaitMs));
    // The peer's own copy below needs the serial of a key it saw.
    ASSERT_TRUE(keys.sendChord({}, KEY_LEFTSHIFT));
    ASSERT_TRUE(peer.waitFor(QStringLiteral("seen:Shift"), 30000)) << "the session's key did not reach the peer";
    peer.send(QStringLiteral("copy-rich"));
    ASSERT_TRUE(peer.waitFor(QStringLiteral("copied")));

    // What the Permissions page says of GNOME: a custom shortcut command that toggles,
    // paste through the granted session, the focused application through AT-SPI.
    const WaylandCapabilities caps = WaylandSession::probe(&connection);
    EXPECT_FALSE(caps.canSetClipboard());
    EXPECT_FALSE(caps.canSendKeys());
    EXPECT_FALSE(caps.hasCompositorBindings());
    EXPECT_EQ(caps.globalShortcutsPortal, 0u);
    EXPECT_GE(caps.remoteDesktopPortal, 1u);
    SessionOutcomes outcomes;
    outcomes.keyboard = SessionOutcomes::Consent::granted;
    EXPECT_FALSE(WaylandSession::hotkeysReachApplication(outcomes, false));
    EXPECT_TRUE(WaylandSession::pasteWorks(caps, outcomes));
    const QString page = WaylandSession::describe(caps, outcomes).join(u'\n');
    for (const QString& said :
         {QStringLiteral("runs \"quillsong --toggle-recorder\""), QStringLiteral("push-to-talk is not available"),
          QStringLiteral("Paste: works in every window"),
          QStringLiteral("sees the focused application when it takes part in accessibility")})
        EXPECT_TRUE(page.contains(said)) << said.toStdString() << "\n" << page.toStdString();
    EXPECT_FALSE(page.contains(QStringLiteral("bindsym"))) << page.toStdString();

    // Power Mode sees the focused application (above), which also picks the paste chord.
    for (const QString& text : kGnomeDictations) {
        peer.send(QStringLiteral("clear"));
        ASSERT_TRUE(peer.waitFor(QStringLiteral("cleared")));
        CursorPaster::pasteAtCursor(text, UserDefaults::standard());
        EXPECT_TRUE(peer.waitForText(text, 30000)) << peer.lines().join(QStringLiteral(" / ")).toStdString();
        EXPECT_TRUE(
            QTest::qWaitFor([] { return !CursorPaster::isRestorePending(UserDefaults::standard()); }, kEventWaitMs));
        EXPECT_TRUE(peer.readsBackItsRichCopy());
    }

    // The user's own text with characters beyond Latin-1 comes back in its UTF-8 and
    // rich flavours as they wrote it. (Bare text/plain reaches Wayland clients through
    // mutter's bridge from the X11 STRING target, which is Latin-1.)
    const QString own = QStringLiteral("Emoji 😀 ünïcode");
    peer.send(QStringLiteral("copy ") + own);
    ASSERT_TRUE(peer.waitFor(QStringLiteral("copied")));
    CursorPaster::pasteAtCursor(kGnomeDictations[1], UserDefaults::standard());
    EXPECT_TRUE(
        QTest::qWaitFor([] { return !CursorPaster::isRestorePending(UserDefaults::standard()); }, kEventWaitMs));
    std::optional<QString> utf8;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            peer.send(QStringLiteral("dump"));
            utf8 = peer.waitFor(QStringLiteral("clip-utf8:"), 5000);
            return utf8 == own;
        },
        kEventWaitMs))
        << "text/plain;charset=utf-8 reads " << utf8.value_or(QStringLiteral("nothing")).toStdString();
    peer.send(QStringLiteral("copy-rich"));
    ASSERT_TRUE(peer.waitFor(QStringLiteral("copied")));

    // A GTK entry: the paste lands, and auto-send's Return goes the same way and
    // confirms the dialog, which prints what it holds.
    QProcessEnvironment gtkEnv = QProcessEnvironment::systemEnvironment();
    gtkEnv.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
    gtkEnv.insert(QStringLiteral("WAYLAND_DISPLAY"), QString::fromLocal8Bit(mutterWaylandDisplay()));
    QProcess entry;
    entry.setProcessEnvironment(gtkEnv);
    entry.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    entry.start(QStringLiteral("zenity"), {QStringLiteral("--entry"), QStringLiteral("--text=Dictation")});
    ASSERT_TRUE(entry.waitForStarted(30000)) << "zenity is not installed (package zenity)";
    ASSERT_TRUE(focusedApplicationIs(QStringLiteral("zenity")));
    CursorPaster::pasteAtCursor(kGnomeDictations[0], UserDefaults::standard());
    EXPECT_TRUE(
        QTest::qWaitFor([] { return !CursorPaster::isRestorePending(UserDefaults::standard()); }, kEventWaitMs));
    CursorPaster::pressReturn(UserDefaults::standard());
    EXPECT_TRUE(QTest::qWaitFor([&] { return entry.state() == QProcess::NotRunning; }, kEventWaitMs))
        << "Return did not confirm the GTK dialog";
    EXPECT_EQ(QString::fromUtf8(entry.readAllStandardOutput()).trimmed(), kGnomeDictations[0]);
    if (entry.state() != QProcess::NotRunning) {
        entry.kill();
        entry.waitForFinished(5000);
    }
    ASSERT_TRUE(focusedApplicationIs(QStringLiteral("input_peer")));
    EXPECT_TRUE(peer.readsBackItsRichCopy());

    // The user cancels the dialog of a later session: the text waits on the clipboard
    // and the toast says so; past the interval the next dictation asks again, says so,
    // and once allowed the session pastes.
    RemoteDesktopKeyboard declined(&keymap);
    const ::testing::AssertionResult cancelled = startKeyboardSession(declined, [] {
        return answerDialog(QStringLiteral("xdg-desktop-portal-gnome"),
                            {{DialogControl::Kind::button, QStringLiteral("Cancel")}});
    });
    EXPECT_FALSE(cancelled);
    EXPECT_STREQ(cancelled.message(), "the user declined");
    WaylandPaster::setSessionKeys(&declined);
    ToastTitles toasts;
    CursorPaster::pasteAtCursor(QStringLiteral("declined"), UserDefaults::standard(), CursorPaster::Clipboard::restore,
                                toasts);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toasts.titles.isEmpty(); }, kEventWaitMs));
    EXPECT_TRUE(toasts.titles[0].contains(QStringLiteral("press Ctrl+V"))) << toasts.titles[0].toStdString();
    EXPECT_FALSE(toasts.titles[0].contains(QStringLiteral("asked"))) << toasts.titles[0].toStdString();
    declined.setAskAgainInterval(0);
    CursorPaster::pasteAtCursor(QStringLiteral("asked again"), UserDefaults::standard(),
                                CursorPaster::Clipboard::restore, toasts);
    ASSERT_TRUE(QTest::qWaitFor([&] { return toasts.titles.size() == 2; }, kEventWaitMs));
    EXPECT_TRUE(toasts.titles[1].contains(QStringLiteral("asked the desktop again"))) << toasts.titles[1].toStdString();
    ASSERT_TRUE(allowRemoteInteraction());
    ASSERT_TRUE(QTest::qWaitFor([&] { return declined.isReady(); }, kEventWaitMs));
    ASSERT_TRUE(focusedApplicationIs(QStringLiteral("input_peer")));
    peer.send(QStringLiteral("clear"));
    ASSERT_TRUE(peer.waitFor(QStringLiteral("cleared")));
    CursorPaster::pasteAtCursor(QStringLiteral("allowed at last"), UserDefaults::standard(),
                                CursorPaster::Clipboard::restore, toasts);
    EXPECT_TRUE(peer.waitForText(QStringLiteral("allowed at last"), 30000))
        << peer.lines().join(QStringLiteral(" / ")).toStdString();
    EXPECT_EQ(toasts.titles.size(), 2);
    EXPECT_TRUE(
        QTest::qWaitFor([] { return !CursorPaster::isRestorePending(UserDefaults::standard()); }, kEventWaitMs));
    WaylandPaster::setSessionKeys(nullptr);
}
