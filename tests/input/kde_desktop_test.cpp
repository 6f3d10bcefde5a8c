// Plasma's own desktop portal (xdg-desktop-portal-kde) behind Debian's frontend on the
// headless KWin rig: the recorder shortcuts reach KDE's global shortcut service under
// a name that stays the same, real keys deliver press and release, and the paste keys
// go through Plasma's keyboard session.
#include "input/wayland_paster.h"
#include "input_test_support.h"
#include "platform/atspi/accessibility_status.h"
#include "platform/defaults/user_defaults.h"
#include "platform/portal/global_shortcuts_portal.h"
#include "platform/portal/remote_desktop_keyboard.h"
#include "platform/wayland/data_control_clipboard.h"
#include "platform/wayland/seat_keymap.h"
#include "platform/wayland/wayland_connection.h"
#include "platform/wayland/wayland_session.h"
#include "support/desktop_portal.h"
#include "support/waits.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QSignalSpy>
#include <QTest>

#include <linux/input-event-codes.h>

using namespace quillsong;
using namespace quillsong::test;

namespace {
bool kwinChord(bool down) {
    if (down) return kwinKey(KEY_LEFTCTRL, true) && kwinKey(KEY_LEFTALT, true) && kwinKey(KEY_SPACE, true);
    return kwinKey(KEY_SPACE, false) && kwinKey(KEY_LEFTALT, false) && kwinKey(KEY_LEFTCTRL, false);
}
}  // namespace

TEST(KdeDesktop, ShortcutsAreRegisteredAtOnceAndTheirKeysPressAndRelease) {
    ASSERT_TRUE(requireRig(Rig::KWin));
    DesktopPortal desktop;
    ASSERT_TRUE(desktop.startKde());
    GlobalShortcutsPortal portal;
    QSignalSpy ready(&portal, &GlobalShortcutsPortal::ready);
    QSignalSpy failed(&portal, &GlobalShortcutsPortal::failed);
    QSignalSpy activated(&portal, &GlobalShortcutsPortal::activated);
    QSignalSpy deactivated(&portal, &GlobalShortcutsPortal::deactivated);
    portal.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ready.isEmpty() || !failed.isEmpty(); }, kEventWaitMs));
    ASSERT_TRUE(failed.isEmpty()) << failed[0][0].toString().toStdString();

    // KDE's shortcut service names the group after our fixed token and holds both.
    const auto ask = [](const QString& path, const QString& interface, const QString& method,
                        const QVariantList& arguments = {}) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(QStringLiteral("org.kde.kglobalaccel"), path, interface, method);
        call.setArguments(arguments);
        return QDBusConnection::sessionBus().call(call, QDBus::Block, 30000);
    };
    const QDBusMessage components =
        ask(QStringLiteral("/kglobalaccel"), QStringLiteral("org.kde.KGlobalAccel"), QStringLiteral("allComponents"));
    ASSERT_EQ(components.type(), QDBusMessage::ReplyMessage) << components.errorMessage().toStdString();
    QList<QDBusObjectPath> paths;
    components.arguments().value(0).value<QDBusArgument>() >> paths;
    QStringList names;
    for (const QDBusObjectPath& p : paths) names << p.path();
    ASSERT_TRUE(names.contains(QStringLiteral("/component/quillsong"))) << names.join(u' ').toStdString();
    const QDBusMessage shortcuts =
        ask(QStringLiteral("/component/quillsong"), QStringLiteral("org.kde.kglobalaccel.Component"),
            QStringLiteral("shortcutNames"), {QStringLiteral("default")});
    ASSERT_EQ(shortcuts.type(), QDBusMessage::ReplyMessage) << shortcuts.errorMessage().toStdString();
    const QStringList ids = shortcuts.arguments().value(0).toStringList();
    EXPECT_TRUE(ids.contains(GlobalShortcutsPortal::toggleRecorder)) << ids.join(u' ').toStdString();
    EXPECT_TRUE(ids.contains(GlobalShortcutsPortal::pushToTalk));

    // What the Permissions page says of it: the keys KDE bound, no sway lines.
    qputenv("XDG_SESSION_TYPE", "wayland");
    qunsetenv("SWAYSOCK");
    WaylandConnection connection(kwinWaylandDisplay());
    const WaylandCapabilities caps = WaylandSession::probe(&connection);
    EXPECT_TRUE(caps.canSetClipboard());
    EXPECT_FALSE(caps.canSendKeys());
    EXPECT_FALSE(caps.hasCompositorBindings());
    EXPECT_GE(caps.remoteDesktopPortal, 1u);
    SessionOutcomes outcomes;
    outcomes.shortcuts = SessionOutcomes::Consent::granted;
    outcomes.boundShortcuts = portal.shortcutsWithKeys();
    EXPECT_EQ(outcomes.boundShortcuts, 2);
    EXPECT_TRUE(WaylandSession::hotkeysReachApplication(outcomes, false));
    const QString page = WaylandSession::describe(caps, outcomes).join(u'\n');
    EXPECT_TRUE(page.contains(QStringLiteral("the desktop delivers Quillsong's shortcuts"))) << page.toStdString();
    EXPECT_FALSE(page.contains(QStringLiteral("bindsym"))) << page.toStdString();

    // Ctrl+Alt+Space, the keys asked for "push-to-talk": a tap toggles the recorder.
    HotkeyRig hotkeys;
    hotkeys.start();
    ASSERT_TRUE(kwinChord(true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !activated.isEmpty(); }, kEventWaitMs)) << "no Activated from KDE";
    ASSERT_TRUE(kwinChord(false));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !deactivated.isEmpty(); }, kEventWaitMs)) << "no Deactivated from KDE";
    EXPECT_EQ(activated[0][0].toString(), GlobalShortcutsPortal::pushToTalk);
    EXPECT_EQ(deactivated.last()[0].toString(), GlobalShortcutsPortal::pushToTalk);
    EXPECT_TRUE(QTest::qWaitFor([&] { return hotkeys.dictation.toggles == 1; }, kEventWaitMs));
    EXPECT_TRUE(hotkeys.dictation.visible);
}

// Paste into a native Wayland Qt window on KWin through Plasma's RemoteDesktop portal,
// and the user's clipboard back afterwards.
TEST(KdeDesktop, PasteThroughTheGrantedKeyboardSessionLandsExactlyAndTheClipboardComesBack) {
    ASSERT_TRUE(requireRig(Rig::KWin | Rig::AtSpi));
    DesktopPortal desktop;
    ASSERT_TRUE(desktop.startKde());
    qunsetenv("SWAYSOCK");  // the sway rig runs beside this one
    UserDefaults::standard().set(QStringLiteral("clipboardRestoreDelay"), 2.0);
    WaylandConnection connection(kwinWaylandDisplay());
    ASSERT_TRUE(connection.isConnected()) << connection.error().toStdString();
    SeatKeymap keymap(connection);
    // The accessibility switch is on, as the Permissions page asks, so that Power Mode
    // sees which application is focused.
    ASSERT_TRUE(AccessibilityStatus::requestEnabled());
    Peer peer({}, {},
              {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland")},
               {QStringLiteral("WAYLAND_DISPLAY"), QString::fromLocal8Bit(kwinWaylandDisplay())}});
    ASSERT_TRUE(peer.started());
    ASSERT_TRUE(peer.waitFor(QStringLiteral("ready"), 30000)) << "the Wayland peer never got the focus on KWin";
    ASSERT_TRUE(kwinKey(KEY_LEFTSHIFT, true) && kwinKey(KEY_LEFTSHIFT, false));
    ASSERT_TRUE(peer.waitFor(QStringLiteral("seen:Shift"), 30000)) << "the peer saw no key";
    ASSERT_TRUE(QTest::qWaitFor([&] { return keymap.hasKeymap(); }, kEventWaitMs));
    peer.send(QStringLiteral("copy-rich"));
    ASSERT_TRUE(peer.waitFor(QStringLiteral("copied")));

    // Plasma 5.27 grants a session of input devices alone without asking (it shows a
    // notification "Remote control session started").
    RemoteDesktopKeyboard keys(&keymap);
    ASSERT_TRUE(startKeyboardSession(keys));

    // KWin gives every client data control; the window is unknown (no sway here), so
    // Shift+Insert with both selections, which Qt and terminals paste alike.
    WaylandPaster paster(connection, UserDefaults::standard(), {}, &keys);
    ASSERT_TRUE(paster.isAvailable());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return paster.clipboard().formats(WaylandSelection::clipboard).contains(QStringLiteral("text/html")); },
        kEventWaitMs));
    QSignalSpy sent(&paster, &WaylandPaster::pasteKeysSent);
    const QString text = QStringLiteral("Café naïve – 日本語 😀");
    paster.pasteAtCursor(text);
    ASSERT_TRUE(peer.waitForText(text, 30000)) << peer.lines().join(QStringLiteral(" / ")).toStdString();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !paster.isRestorePending(); }, kEventWaitMs));
    EXPECT_TRUE(peer.readsBackItsRichCopy());
    // Power Mode's view of the focused application.
    EXPECT_TRUE(focusedApplicationIs(QStringLiteral("input_peer")));
}
