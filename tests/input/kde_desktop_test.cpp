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
#include "platform/wayland/kwin_active_window.h"
#include "platform/wayland/seat_keymap.h"
#include "platform/wayland/wayland_connection.h"
#include "platform/wayland/wayland_session.h"
#include "power_mode/active_window_service.h"
#include "power_mode/browser_url_service.h"
#include "power_mode/power_mode_manager.h"
#include "power_mode/power_mode_session_manager.h"
#include "support/async.h"
#include "support/desktop_portal.h"
#include "support/waits.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QSignalSpy>
#include <QTemporaryDir>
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

    // Ctrl+Alt+Space, the keys asked for "push-to-talk", pressed again and again in one
    // run: Plasma stamps every event 0, so each tap and hold is judged by when it came.
    HotkeyRig hotkeys;
    hotkeys.start();
    struct Press {
        int holdMs;  // 0: a tap
        int toggles;
        bool visible;
    };
    const Press presses[] = {
        {0, 1, true},                      // tap: hands-free
        {0, 2, false},                     // tap: stops it
        {800, 4, false},                   // hold: starts, stops on release
        {0, 5, true},    {800, 6, false},  // the press stops hands-free; its release does nothing more
        {800, 8, false}, {0, 9, true},
    };
    int round = 0;
    for (const Press& p : presses) {
        ++round;
        spin(600);  // past the cooldown after the last accepted press
        const qsizetype before = deactivated.size();
        const qsizetype pressed = activated.size();
        ASSERT_TRUE(kwinChord(true));
        if (p.holdMs) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return activated.size() == pressed + 1; }, kEventWaitMs))
                << "no Activated from KDE, press " << round;
            spin(p.holdMs);
        }
        ASSERT_TRUE(kwinChord(false));
        ASSERT_TRUE(QTest::qWaitFor([&] { return deactivated.size() == before + 1; }, kEventWaitMs))
            << "no Deactivated from KDE, press " << round;
        EXPECT_TRUE(QTest::qWaitFor([&] { return hotkeys.dictation.toggles == p.toggles; }, kEventWaitMs))
            << "press " << round << ": " << hotkeys.dictation.toggles << " toggles";
        EXPECT_EQ(hotkeys.dictation.visible, p.visible) << "press " << round;
    }
    EXPECT_EQ(activated[0][0].toString(), GlobalShortcutsPortal::pushToTalk);
    EXPECT_EQ(deactivated.last()[0].toString(), GlobalShortcutsPortal::pushToTalk);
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

// KWin tells which window is active (through a script of ours it runs), with the
// accessibility switch left as it is: each terminal gets its own paste keys, with no
// primary selection ever set (xterm pastes with Shift+Insert, which is no ^V there),
// and Power Mode sees the terminal's application.
TEST(KdeDesktop, KWinTellsTheActiveWindowSoTerminalsGetTheirPasteKeysAndPowerModeItsApplication) {
    ASSERT_TRUE(requireRig(Rig::KWin));
    DesktopPortal desktop;
    ASSERT_TRUE(desktop.startKde());
    qunsetenv("SWAYSOCK");  // the sway rig runs beside this one
    qputenv("XDG_SESSION_TYPE", "wayland");
    qputenv("WAYLAND_DISPLAY", kwinWaylandDisplay());  // the session's compositor
    UserDefaults::standard().set(QStringLiteral("clipboardRestoreDelay"), 2.0);
    EXPECT_TRUE(WaylandSession::current().kwinScripting);
    EXPECT_TRUE(WaylandSession::describe(WaylandSession::current(), {})
                    .join(u'\n')
                    .contains(QStringLiteral("sees the focused application through KWin")));
    const XDisplayAccess x11 = kwinX11Display();
    ASSERT_FALSE(x11.display.isEmpty()) << "KWin runs no XWayland";
    WaylandConnection connection(kwinWaylandDisplay());
    ASSERT_TRUE(connection.isConnected()) << connection.error().toStdString();
    SeatKeymap keymap(connection);
    KWinActiveWindow* active = KWinActiveWindow::forSession();
    ASSERT_TRUE(active) << "KWin's scripting interface did not run our script";
    ASSERT_TRUE(QTest::qWaitFor([&] { return active->hasReported(); }, 30000)) << "the script never reported";
    const auto activeIs = [&](const QString& resourceClass) {
        const auto window = active->focusedWindow();
        return window && window->windowClass.compare(resourceClass, Qt::CaseInsensitive) == 0;
    };
    const auto named = [&] {
        const auto window = active->focusedWindow();
        return window ? (window->windowClass + u' ' + window->appId).toStdString() : std::string("nothing");
    };

    RemoteDesktopKeyboard keys(&keymap);
    ASSERT_TRUE(startKeyboardSession(keys));
    WaylandPaster paster(
        connection, UserDefaults::standard(), [] { return WaylandSession::focusedWindow(); }, &keys);
    ASSERT_TRUE(paster.isAvailable());
    QSignalSpy sent(&paster, &WaylandPaster::pasteKeysSent);
    const QString text = QStringLiteral("Café naïve – 日本語 😀");
    struct Terminal {
        const char* program;
        QMap<QString, QString> environment;
        const char* resourceClass;
        const char* chord;
    };
    const Terminal terminals[] = {
        {"xterm",
         {{QStringLiteral("DISPLAY"), x11.display}, {QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8")}},
         "xterm",
         "Shift+Insert"},
        {"xfce4-terminal",
         {{QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland")},
          {QStringLiteral("WAYLAND_DISPLAY"), QString::fromLocal8Bit(kwinWaylandDisplay())}},
         "xfce4-terminal",
         "Ctrl+Shift+V"},
    };
    for (const Terminal& t : terminals) {
        SCOPED_TRACE(t.program);
        TerminalProcess terminal(QString::fromLatin1(t.program), t.environment);
        ASSERT_TRUE(terminal.waitForFocus([&] { return activeIs(QLatin1String(t.resourceClass)); }))
            << "KWin never named it active; it names " << named();

        // Power Mode's view, through KWin alone: a mode bound to the terminal applies.
        const std::optional<RunningApplication> app = compositorFrontmostApplication();
        ASSERT_TRUE(app);
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath(QStringLiteral("settings.json")));
        PowerModeManager modes(defaults);
        PowerModeSessionManager session(defaults);
        BrowserURLService browserURLs;
        ActiveWindowService selection(modes, session, browserURLs);
        PowerModeConfig mode;
        mode.id = QUuid::createUuid();
        mode.name = QStringLiteral("Terminal");
        mode.appConfigs = QList<AppConfig>{{QUuid::createUuid(), app->bundleIdentifier, app->localizedName}};
        modes.addConfiguration(mode);
        await(selection.applyConfigurationForCurrentApp(std::nullopt));
        ASSERT_TRUE(modes.activeConfiguration());
        EXPECT_EQ(modes.activeConfiguration()->name, QStringLiteral("Terminal")) << app->bundleIdentifier.toStdString();

        sent.clear();
        paster.pasteAtCursor(text);
        EXPECT_TRUE(terminal.waitForTyped(text.toUtf8()));
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent[0][0].toString(), QLatin1String(t.chord));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !paster.isRestorePending(); }, 30000));
    }
}
