// Paste into native Wayland windows of the headless sway rig (the Qt peer on the
// wayland platform, foot), through the virtual keyboard or the desktop portal's
// keyboard session, and the restore of the user's selections around it.
#include "input/cursor_paster.h"
#include "input/wayland_paster.h"
#include "input_test_support.h"
#include "support/desktop_portal.h"
#include "support/waits.h"
#include "platform/defaults/user_defaults.h"
#include "platform/notifications/toast_presenter.h"
#include "platform/portal/remote_desktop_keyboard.h"
#include "platform/wayland/data_control_clipboard.h"
#include "platform/wayland/seat_keymap.h"
#include "platform/wayland/wayland_connection.h"
#include "platform/wayland/wayland_session.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <linux/input-event-codes.h>

using namespace quillsong;
using namespace quillsong::test;

namespace {
// Clients of the rig's compositor (this process itself stays on X11).
QProcessEnvironment waylandClientEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), QString::fromLocal8Bit(waylandDisplay()));
    return env;
}

// foot on a rig's compositor, focused when sway (at `swaySocket`) says so.
class FootTerminal : public TerminalProcess {
public:
    explicit FootTerminal(const QString& display, const QString& swaySocket = {})
        : TerminalProcess(QStringLiteral("foot"), {{QStringLiteral("WAYLAND_DISPLAY"), display}}), m_sway(swaySocket) {}
    bool waitForFocus() {
        return TerminalProcess::waitForFocus([&] {
            const auto focused = SwayIpc::focusedWindow(m_sway);
            return focused && focused->appId == QLatin1String("foot");
        });
    }

private:
    QString m_sway;
};

QString textOf(DataControlClipboard& clipboard, WaylandSelection which) {
    for (const ClipboardItem& item : clipboard.read(which))
        if (item.format == QLatin1String("text/plain;charset=utf-8")) return QString::fromUtf8(item.data);
    return {};
}

class PasteWayland : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(requireRig(Rig::Wayland));
        connection = std::make_unique<WaylandConnection>(waylandDisplay());
        ASSERT_TRUE(connection->isConnected()) << connection->error().toStdString();
        UserDefaults::standard().set(QStringLiteral("clipboardRestoreDelay"), 2.0);
    }

    std::unique_ptr<WaylandPaster> makePaster(WaylandPaster::FocusedQuery focused = {}) {
        if (!focused) focused = [] { return SwayIpc::focusedWindow(); };
        auto paster = std::make_unique<WaylandPaster>(*connection, UserDefaults::standard(), std::move(focused));
        EXPECT_TRUE(paster->isAvailable());
        EXPECT_TRUE(paster->canSendKeys());
        return paster;
    }
    static std::unique_ptr<Peer> focusedPeer() {
        const QMap<QString, QString> env{{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland")},
                                         {QStringLiteral("WAYLAND_DISPLAY"), QString::fromLocal8Bit(waylandDisplay())}};
        auto peer = std::make_unique<Peer>(QStringList{}, QString{}, env);
        EXPECT_TRUE(peer->started());
        EXPECT_TRUE(peer->waitFor(QStringLiteral("ready"), 30000)) << "the Wayland peer never got the focus";
        EXPECT_TRUE(peer->takeAWaylandKey()) << "the Wayland peer saw no key";
        return peer;
    }
    static bool waitForRestore(const WaylandPaster& paster, int timeoutMs = 30000) {
        return QTest::qWaitFor([&] { return !paster.isRestorePending(); }, timeoutMs);
    }

    std::unique_ptr<WaylandConnection> connection;
};
}  // namespace

TEST_F(PasteWayland, SessionOffersDataControlAndAVirtualKeyboard) {
    const WaylandCapabilities caps = WaylandSession::probe(connection.get(), false);
    EXPECT_TRUE(caps.connected);
    EXPECT_TRUE(caps.wlrDataControl);
    EXPECT_TRUE(caps.virtualKeyboard);
    EXPECT_TRUE(caps.swayIpc);
    WaylandCapabilities described = caps;
    described.session = true;
    const QString text = WaylandSession::describe(described).join(QLatin1Char('\n'));
    EXPECT_TRUE(text.contains(QStringLiteral("Paste: works in every window"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("through sway"))) << text.toStdString();
}

// Puts a layout on every keyboard of sway's seat, as `input *` in the user's sway
// configuration does (the virtual keyboard of the paste included), until destroyed.
class SwayLayout {
public:
    SwayLayout(const QString& layout, const QString& variant) { m_applied = set(layout, variant); }
    ~SwayLayout() { set(QStringLiteral("us"), {}); }
    // Whether sway took it and a keyboard of the seat now types `name`.
    bool applied(const QString& name) const {
        return m_applied && SwayIpc::request(100 /* GET_INPUTS */)
                                .contains(QStringLiteral("\"xkb_active_layout_name\": \"%1\"").arg(name).toUtf8());
    }

private:
    static bool set(const QString& layout, const QString& variant) {
        // The variant goes first: the old one may not exist in the new layout.
        const QString command =
            QStringLiteral("input * xkb_variant \"\"; input * xkb_layout %1; input * xkb_variant \"%2\"")
                .arg(layout, variant);
        return SwayIpc::request(0, command.toUtf8()).count("\"success\": true") == 3;
    }
    bool m_applied = false;
};

TEST_F(PasteWayland, PasteLandsExactlyUnderEachLayoutSwayPutsOnTheKeyboard) {
    auto paster = makePaster();
    auto peer = focusedPeer();
    struct Layout {
        const char* layout;
        const char* variant;
        const char* name;
    };
    const Layout layouts[] = {
        {"us", "", "English (US)"}, {"us", "dvorak", "English (Dvorak)"}, {"de", "", "German"}, {"fr", "", "French"}};
    const QString text = QStringLiteral("Café naïve – 日本語 😀");
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.name);
        // The layout comes after our keyboard is made: the compositor changes it under us.
        SwayLayout layout(QLatin1String(l.layout), QLatin1String(l.variant));
        ASSERT_TRUE(layout.applied(QLatin1String(l.name)));
        peer->send(QStringLiteral("clear"));
        ASSERT_TRUE(peer->waitFor(QStringLiteral("cleared")));
        paster->pasteAtCursor(text + QLatin1Char(' ') + QLatin1String(l.name));
        EXPECT_TRUE(peer->waitForText(text + QLatin1Char(' ') + QLatin1String(l.name), 30000))
            << "peer saw: " << peer->lines().join(QStringLiteral(" / ")).toStdString();
        EXPECT_TRUE(waitForRestore(*paster));
    }
}

TEST_F(PasteWayland, CtrlVIntoANativeWindowAndTextHtmlImageComeBack) {
    auto paster = makePaster();
    auto peer = focusedPeer();
    peer->send(QStringLiteral("copy-rich"));
    ASSERT_TRUE(peer->waitFor(QStringLiteral("copied")));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return paster->clipboard().formats(WaylandSelection::clipboard).contains(QStringLiteral("text/html")); },
        kEventWaitMs));
    QSignalSpy keys(paster.get(), &WaylandPaster::pasteKeysSent);
    UserDefaults::standard().set(QStringLiteral("clipboardRestoreDelay"), 5.0);
    paster->pasteAtCursor(QStringLiteral("héllo wörld"));
    ASSERT_TRUE(peer->waitForText(QStringLiteral("héllo wörld"), 30000));
    ASSERT_EQ(keys.size(), 1);
    EXPECT_EQ(keys[0][0].toString(), QStringLiteral("Ctrl+V"));
    EXPECT_TRUE(waitForRestore(*paster));
    // The peer hears of the restored selection in its own time: ask until it has.
    std::optional<QString> text;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            peer->send(QStringLiteral("dump"));
            text = peer->waitFor(QStringLiteral("clip-text:"), 30000);
            return text == QStringLiteral("user text");
        },
        kEventWaitMs))
        << (text ? text->toStdString() : "no answer");
    EXPECT_EQ(peer->waitFor(QStringLiteral("clip-html:"), 30000), QStringLiteral("<b>user</b>"));
    EXPECT_EQ(peer->waitFor(QStringLiteral("clip-image:"), 30000), QStringLiteral("6x4"));
}

TEST_F(PasteWayland, TerminalGetsCtrlShiftVAndThePrimarySelectionIsLeftAlone) {
    auto paster = makePaster();
    DataControlClipboard& clipboard = paster->clipboard();
    ASSERT_TRUE(clipboard.hasPrimarySelection());
    // The user's selections, owned by another client.
    QProcess copy, copyPrimary;
    copy.setProcessEnvironment(waylandClientEnvironment());
    copyPrimary.setProcessEnvironment(waylandClientEnvironment());
    copy.start(QStringLiteral("wl-copy"), {QStringLiteral("--foreground"), QStringLiteral("user clipboard")});
    copyPrimary.start(QStringLiteral("wl-copy"),
                      {QStringLiteral("--foreground"), QStringLiteral("--primary"), QStringLiteral("user primary")});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return textOf(clipboard, WaylandSelection::clipboard) == QLatin1String("user clipboard") &&
                   textOf(clipboard, WaylandSelection::primary) == QLatin1String("user primary");
        },
        kEventWaitMs));

    FootTerminal terminal(QString::fromLocal8Bit(waylandDisplay()));
    ASSERT_TRUE(terminal.waitForFocus()) << "foot did not start or get the focus";

    QSignalSpy keys(paster.get(), &WaylandPaster::pasteKeysSent);
    paster->pasteAtCursor(QStringLiteral("echo dictated"));
    ASSERT_TRUE(terminal.waitForTyped("echo dictated"));
    ASSERT_EQ(keys.size(), 1);
    EXPECT_EQ(keys[0][0].toString(), QStringLiteral("Ctrl+Shift+V"));
    // Ctrl+Shift+V reads the clipboard only: the user's primary selection stays theirs.
    EXPECT_EQ(textOf(clipboard, WaylandSelection::primary), QStringLiteral("user primary"));
    EXPECT_TRUE(waitForRestore(*paster));
    EXPECT_EQ(textOf(clipboard, WaylandSelection::clipboard), QStringLiteral("user clipboard"));
    EXPECT_EQ(textOf(clipboard, WaylandSelection::primary), QStringLiteral("user primary"));
    copy.kill();
    copyPrimary.kill();
}

TEST_F(PasteWayland, UnknownTargetGetsShiftInsertAndAnEmptyPrimarySelectionIsEmptiedAgain) {
    auto paster = makePaster([] { return std::optional<FocusedWindow>(); });
    auto peer = focusedPeer();
    DataControlClipboard& clipboard = paster->clipboard();
    clipboard.clear(WaylandSelection::primary);
    ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard.formats(WaylandSelection::primary).isEmpty(); }, kEventWaitMs));
    QSignalSpy keys(paster.get(), &WaylandPaster::pasteKeysSent);
    paster->pasteAtCursor(QStringLiteral("either way"));
    ASSERT_TRUE(peer->waitForText(QStringLiteral("either way"), 30000));
    ASSERT_EQ(keys.size(), 1);
    EXPECT_EQ(keys[0][0].toString(), QStringLiteral("Shift+Insert"));
    EXPECT_TRUE(waitForRestore(*paster));
    EXPECT_TRUE(QTest::qWaitFor([&] { return clipboard.formats(WaylandSelection::primary).isEmpty(); }, kEventWaitMs))
        << textOf(clipboard, WaylandSelection::primary).toStdString();
}

TEST_F(PasteWayland, CopyByAnotherClientDuringTheDelayIsKept) {
    UserDefaults::standard().set(QStringLiteral("clipboardRestoreDelay"), 1.0);
    auto paster = makePaster();
    auto peer = focusedPeer();
    peer->send(QStringLiteral("copy before"));
    ASSERT_TRUE(peer->waitFor(QStringLiteral("copied")));
    paster->pasteAtCursor(QStringLiteral("dictated"));
    ASSERT_TRUE(peer->waitForText(QStringLiteral("dictated"), 30000));
    peer->send(QStringLiteral("copy copied meanwhile"));
    ASSERT_TRUE(peer->waitFor(QStringLiteral("copied")));
    EXPECT_TRUE(waitForRestore(*paster));
    EXPECT_EQ(textOf(paster->clipboard(), WaylandSelection::clipboard), QStringLiteral("copied meanwhile"));
}

TEST_F(PasteWayland, KeepOnClipboardLeavesTheTextWithoutTransientMarkers) {
    UserDefaults::standard().set(QStringLiteral("copyToClipboard"), true);
    auto paster = makePaster();
    auto peer = focusedPeer();
    paster->pasteAtCursor(QStringLiteral("kept"));
    ASSERT_TRUE(peer->waitForText(QStringLiteral("kept"), 30000));
    EXPECT_FALSE(paster->isRestorePending());
    const QStringList formats = paster->clipboard().formats(WaylandSelection::clipboard);
    EXPECT_FALSE(formats.contains(QStringLiteral("org.nspasteboard.TransientType")))
        << formats.join(u',').toStdString();
    EXPECT_EQ(textOf(paster->clipboard(), WaylandSelection::clipboard), QStringLiteral("kept"));
    UserDefaults::standard().set(QStringLiteral("copyToClipboard"), false);
}

TEST_F(PasteWayland, PortalKeyboardTypesThePasteChordAndADeclinedSessionLeavesTheText) {
    DesktopPortal desktop;
    ASSERT_TRUE(desktop.start());
    // The seat hands out its keymap once a keyboard of it has typed (the peer's key).
    SeatKeymap keymap(*connection);
    auto peer = focusedPeer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return keymap.hasKeymap(); }, kEventWaitMs));
    EXPECT_EQ(keymap.translate(KEY_V), quint32(KEY_V));  // the rig's layout is US

    RemoteDesktopKeyboard keys(&keymap);
    ASSERT_TRUE(startKeyboardSession(keys));
    // The portal's keys reach the window through the compositor (the test backend hands
    // them to the rig's seat keyboard).
    WaylandPaster paster(
        *connection, UserDefaults::standard(), [] { return SwayIpc::focusedWindow(); }, &keys);
    paster.pasteAtCursor(QStringLiteral("through the portal"));
    ASSERT_TRUE(peer->waitForText(QStringLiteral("through the portal"), 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return desktop.keys().size() == 4; }, kEventWaitMs));
    EXPECT_EQ(desktop.keys(), (QStringList{QStringLiteral("29 1"), QStringLiteral("47 1"), QStringLiteral("47 0"),
                                           QStringLiteral("29 0")}));
    EXPECT_TRUE(waitForRestore(paster));

    // The user declines the next session: nothing is typed, the text stays on the clipboard.
    desktop.setStartResponse(1);
    RemoteDesktopKeyboard declined(&keymap);
    QSignalSpy refused(&declined, &RemoteDesktopKeyboard::failed);
    declined.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !refused.isEmpty(); }, kEventWaitMs));
    EXPECT_EQ(refused[0][0].toString(), QStringLiteral("the user declined"));
    WaylandPaster unkeyed(
        *connection, UserDefaults::standard(), [] { return SwayIpc::focusedWindow(); }, &declined);
    EXPECT_FALSE(unkeyed.canSendKeys());
    QSignalSpy sent(&unkeyed, &WaylandPaster::pasteKeysSent);
    unkeyed.pasteAtCursor(QStringLiteral("paste it yourself"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !unkeyed.isRestorePending(); }, kEventWaitMs));
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_EQ(textOf(unkeyed.clipboard(), WaylandSelection::clipboard), QStringLiteral("paste it yourself"));
    EXPECT_EQ(desktop.keys().size(), 4);
}

TEST_F(PasteWayland, ADeclinedKeyboardSessionIsAskedForAgainAtMostOnceAMinuteAndTheToastSaysSo) {
    DesktopPortal desktop;
    ASSERT_TRUE(desktop.start());
    auto peer = focusedPeer();
    desktop.setStartResponse(1);
    RemoteDesktopKeyboard keys;
    QSignalSpy ready(&keys, &RemoteDesktopKeyboard::ready);
    QSignalSpy failed(&keys, &RemoteDesktopKeyboard::failed);
    keys.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !failed.isEmpty(); }, kEventWaitMs));
    WaylandPaster paster(
        *connection, UserDefaults::standard(), [] { return SwayIpc::focusedWindow(); }, &keys);
    ToastTitles toasts;

    // Within the minute after the user declined: not asked again, told to paste.
    paster.pasteAtCursor(QStringLiteral("first"), CursorPaster::Clipboard::restore, toasts);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toasts.titles.isEmpty(); }, kEventWaitMs));
    EXPECT_TRUE(toasts.titles[0].contains(QStringLiteral("press Ctrl+V"))) << toasts.titles[0].toStdString();
    EXPECT_FALSE(toasts.titles[0].contains(QStringLiteral("asked"))) << toasts.titles[0].toStdString();
    EXPECT_EQ(failed.size(), 1);

    // Past the interval the next dictation asks again (now granted) and says so.
    keys.setAskAgainInterval(0);
    paster.pasteAtCursor(QStringLiteral("second"), CursorPaster::Clipboard::restore, toasts);
    ASSERT_TRUE(QTest::qWaitFor([&] { return toasts.titles.size() == 2; }, kEventWaitMs));
    EXPECT_TRUE(toasts.titles[1].contains(QStringLiteral("asked the desktop again"))) << toasts.titles[1].toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ready.isEmpty(); }, kEventWaitMs));
    EXPECT_EQ(textOf(paster.clipboard(), WaylandSelection::clipboard), QStringLiteral("second"));

    // The session now types the paste chord.
    ASSERT_TRUE(waitForRestore(paster));
    paster.pasteAtCursor(QStringLiteral("third"), CursorPaster::Clipboard::restore, toasts);
    EXPECT_TRUE(peer->waitForText(QStringLiteral("third"), 30000));
    EXPECT_EQ(toasts.titles.size(), 2);
}

TEST_F(PasteWayland, ReturnGoesThroughTheKeyboardSessionWhereThePasteDoes) {
    // A desktop without data control or a virtual keyboard (GNOME): the paste chord and
    // Return both go through the desktop portal's keyboard session.
    qputenv("XDG_SESSION_TYPE", "wayland");
    ASSERT_EQ(WaylandPaster::forSession(UserDefaults::standard()), nullptr);
    DesktopPortal desktop;
    ASSERT_TRUE(desktop.start());
    RemoteDesktopKeyboard keys;
    QSignalSpy ready(&keys, &RemoteDesktopKeyboard::ready);
    keys.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ready.isEmpty(); }, kEventWaitMs));
    WaylandPaster::setSessionKeys(&keys);
    CursorPaster::pressReturn(UserDefaults::standard());
    EXPECT_TRUE(QTest::qWaitFor([&] { return desktop.keys().size() == 2; }, kEventWaitMs));
    EXPECT_EQ(desktop.keys(), (QStringList{QStringLiteral("28 1"), QStringLiteral("28 0")}));
    WaylandPaster::setSessionKeys(nullptr);
    qunsetenv("XDG_SESSION_TYPE");
}

// sway with XWayland on: the paste lands exactly in an X11 window (the peer on the xcb
// platform) and in a native terminal, and the user's clipboard comes back.
TEST(PasteXWayland, IntoAnX11WindowAndANativeTerminal) {
    ASSERT_TRUE(requireRig(Rig::XWayland));
    UserDefaults::standard().set(QStringLiteral("clipboardRestoreDelay"), 2.0);
    const QString sway = qEnvironmentVariable("QUILLSONG_XWAYLAND_SWAYSOCK");
    const QString display = QString::fromLocal8Bit(xwaylandWaylandDisplay());
    WaylandConnection connection(xwaylandWaylandDisplay());
    ASSERT_TRUE(connection.isConnected()) << connection.error().toStdString();
    WaylandPaster paster(connection, UserDefaults::standard(), [sway] { return SwayIpc::focusedWindow(sway); });
    ASSERT_TRUE(paster.isAvailable() && paster.canSendKeys());
    QProcessEnvironment clientEnv = QProcessEnvironment::systemEnvironment();
    clientEnv.insert(QStringLiteral("WAYLAND_DISPLAY"), display);
    QProcess copy;
    copy.setProcessEnvironment(clientEnv);
    copy.start(QStringLiteral("wl-copy"), {QStringLiteral("--foreground"), QStringLiteral("user clipboard")});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return textOf(paster.clipboard(), WaylandSelection::clipboard) == QLatin1String("user clipboard"); },
        kEventWaitMs));
    const QString text = QStringLiteral("Café naïve – 日本語 😀");

    {
        Peer peer({}, {},
                  {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")},
                   {QStringLiteral("DISPLAY"), qEnvironmentVariable("QUILLSONG_XWAYLAND_DISPLAY")}});
        ASSERT_TRUE(peer.started());
        ASSERT_TRUE(peer.waitFor(QStringLiteral("ready"), 30000)) << "the X11 peer never got the focus";
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const auto focused = SwayIpc::focusedWindow(sway);
                return focused && focused->appId.isEmpty() && !focused->windowClass.isEmpty();
            },
            kEventWaitMs))
            << "sway does not see the X11 window focused";
        QSignalSpy keys(&paster, &WaylandPaster::pasteKeysSent);
        paster.pasteAtCursor(text);
        EXPECT_TRUE(peer.waitForText(text, 30000)) << peer.lines().join(QStringLiteral(" / ")).toStdString();
        ASSERT_EQ(keys.size(), 1);
        EXPECT_EQ(keys[0][0].toString(), QStringLiteral("Ctrl+V"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !paster.isRestorePending(); }, kEventWaitMs));
        EXPECT_EQ(textOf(paster.clipboard(), WaylandSelection::clipboard), QStringLiteral("user clipboard"));
    }

    FootTerminal terminal(display, sway);
    ASSERT_TRUE(terminal.waitForFocus()) << "foot did not start or get the focus";
    paster.pasteAtCursor(text);
    EXPECT_TRUE(terminal.waitForTyped(text.toUtf8()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !paster.isRestorePending(); }, kEventWaitMs));
    EXPECT_EQ(textOf(paster.clipboard(), WaylandSelection::clipboard), QStringLiteral("user clipboard"));
    copy.kill();
    copy.waitForFinished(5000);
}
