// Paste into native Wayland windows of the headless sway rig (the Qt peer on the
// wayland platform, foot), through the virtual keyboard or the desktop portal's
// keyboard session, and the restore of the user's selections around it.
#include "input/wayland_paster.h"
#include "input_test_support.h"
#include "support/desktop_portal.h"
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
    static QString textOf(DataControlClipboard& clipboard, WaylandSelection which) {
        for (const ClipboardItem& item : clipboard.read(which))
            if (item.format == QLatin1String("text/plain;charset=utf-8")) return QString::fromUtf8(item.data);
        return {};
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

TEST_F(PasteWayland, CtrlVIntoANativeWindowAndTextHtmlImageComeBack) {
    auto paster = makePaster();
    auto peer = focusedPeer();
    peer->send(QStringLiteral("copy-rich"));
    ASSERT_TRUE(peer->waitFor(QStringLiteral("copied")));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return paster->clipboard().formats(WaylandSelection::clipboard).contains(QStringLiteral("text/html")); },
        30000));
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
        30000))
        << (text ? text->toStdString() : "no answer");
    EXPECT_EQ(peer->waitFor(QStringLiteral("clip-html:"), 30000), QStringLiteral("<b>user</b>"));
    EXPECT_EQ(peer->waitFor(QStringLiteral("clip-image:"), 30000), QStringLiteral("6x4"));
}

TEST_F(PasteWayland, TerminalGetsCtrlShiftVAndBothSelectionsComeBack) {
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
        30000));

    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("typed"));
    QProcess terminal;
    QProcessEnvironment env = waylandClientEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    terminal.setProcessEnvironment(env);
    terminal.start(QStringLiteral("foot"),
                   {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                    QStringLiteral("stty -icanon -echo; echo ready > \"$0.ready\"; exec cat > \"$0\""), out});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto focused = SwayIpc::focusedWindow();
            return QFile::exists(out + QStringLiteral(".ready")) && focused && focused->appId == QLatin1String("foot");
        },
        30000))
        << "foot did not start or get the focus";

    QSignalSpy keys(paster.get(), &WaylandPaster::pasteKeysSent);
    paster->pasteAtCursor(QStringLiteral("echo dictated"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QFile f(out);
            return f.open(QIODevice::ReadOnly) && f.readAll() == "echo dictated";
        },
        30000));
    ASSERT_EQ(keys.size(), 1);
    EXPECT_EQ(keys[0][0].toString(), QStringLiteral("Ctrl+Shift+V"));
    EXPECT_TRUE(waitForRestore(*paster));
    EXPECT_EQ(textOf(clipboard, WaylandSelection::clipboard), QStringLiteral("user clipboard"));
    EXPECT_EQ(textOf(clipboard, WaylandSelection::primary), QStringLiteral("user primary"));
    terminal.kill();
    terminal.waitForFinished(5000);
    copy.kill();
    copyPrimary.kill();
}

TEST_F(PasteWayland, UnknownTargetGetsShiftInsertWithTheTextInBothSelections) {
    auto paster = makePaster([] { return std::optional<FocusedWindow>(); });
    auto peer = focusedPeer();
    QSignalSpy keys(paster.get(), &WaylandPaster::pasteKeysSent);
    paster->pasteAtCursor(QStringLiteral("either way"));
    ASSERT_TRUE(peer->waitForText(QStringLiteral("either way"), 30000));
    ASSERT_EQ(keys.size(), 1);
    EXPECT_EQ(keys[0][0].toString(), QStringLiteral("Shift+Insert"));
    EXPECT_TRUE(waitForRestore(*paster));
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return keymap.hasKeymap(); }, 30000));
    EXPECT_EQ(keymap.translate(KEY_V), quint32(KEY_V));  // the rig's layout is US

    RemoteDesktopKeyboard keys(&keymap);
    QSignalSpy ready(&keys, &RemoteDesktopKeyboard::ready);
    QSignalSpy failed(&keys, &RemoteDesktopKeyboard::failed);
    keys.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ready.isEmpty() || !failed.isEmpty(); }, 30000));
    ASSERT_TRUE(failed.isEmpty()) << failed[0][0].toString().toStdString();
    // The portal's keys reach the window through the compositor (the test backend hands
    // them to the rig's seat keyboard).
    WaylandPaster paster(
        *connection, UserDefaults::standard(), [] { return SwayIpc::focusedWindow(); }, &keys);
    paster.pasteAtCursor(QStringLiteral("through the portal"));
    ASSERT_TRUE(peer->waitForText(QStringLiteral("through the portal"), 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return desktop.keys().size() == 4; }, 30000));
    EXPECT_EQ(desktop.keys(), (QStringList{QStringLiteral("29 1"), QStringLiteral("47 1"), QStringLiteral("47 0"),
                                           QStringLiteral("29 0")}));
    EXPECT_TRUE(waitForRestore(paster));

    // The user declines the next session: nothing is typed, the text stays on the clipboard.
    desktop.setStartResponse(1);
    RemoteDesktopKeyboard declined(&keymap);
    QSignalSpy refused(&declined, &RemoteDesktopKeyboard::failed);
    declined.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !refused.isEmpty(); }, 30000));
    EXPECT_EQ(refused[0][0].toString(), QStringLiteral("the user declined"));
    WaylandPaster unkeyed(
        *connection, UserDefaults::standard(), [] { return SwayIpc::focusedWindow(); }, &declined);
    EXPECT_FALSE(unkeyed.canSendKeys());
    QSignalSpy sent(&unkeyed, &WaylandPaster::pasteKeysSent);
    unkeyed.pasteAtCursor(QStringLiteral("paste it yourself"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !unkeyed.isRestorePending(); }, 30000));
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_EQ(textOf(unkeyed.clipboard(), WaylandSelection::clipboard), QStringLiteral("paste it yourself"));
    EXPECT_EQ(desktop.keys().size(), 4);
}
