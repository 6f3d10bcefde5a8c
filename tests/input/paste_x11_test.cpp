// Paste into real X11 windows (the peer program) and the clipboard restore around it.
#include "input/cursor_paster.h"
#include "platform/notifications/toast_presenter.h"
#include "input_test_support.h"
#include "platform/defaults/user_defaults.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/keysym.h>

using namespace quillsong;
using namespace quillsong::test;

namespace {
struct RecordingToasts : ToastPresenter {
    QStringList titles;
    void showNotification(const QString& title, NotificationType, double) override { titles.append(title); }
};

class PasteX11 : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_X11_RIG();
        ToastPresenter::setShared(&toasts);
        setRestoreDelay(2.0);
    }
    void TearDown() override { ToastPresenter::setShared(nullptr); }

    static void setRestoreDelay(double seconds) {
        UserDefaults::standard().set(QStringLiteral("clipboardRestoreDelay"), seconds);
    }
    static bool waitForRestore(int timeoutMs) {
        return QTest::qWaitFor([] { return !CursorPaster::isRestorePending(); }, timeoutMs);
    }
    // Starts the peer and lets it own the clipboard with the given command.
    static void copyFromPeer(Peer& peer, const QString& command) {
        peer.send(command);
        ASSERT_TRUE(peer.waitFor(QStringLiteral("copied")));
        spin(100);
    }
    static std::unique_ptr<Peer> focusedPeer(const QStringList& args = {}, const QString& resourceName = {}) {
        auto peer = std::make_unique<Peer>(args, resourceName);
        EXPECT_TRUE(peer->started());
        EXPECT_TRUE(peer->waitFor(QStringLiteral("ready"))) << "the peer window never got the focus";
        return peer;
    }

    RecordingToasts toasts;
};
}  // namespace

TEST_F(PasteX11, CtrlVInWindowsAndCtrlShiftVInTerminals) {
    struct Case {
        QStringList args;
        QString resourceName;
        QString keys;
    } const cases[] = {
        {{}, {}, QStringLiteral("Ctrl+V")},
        {{QStringLiteral("--terminal")}, QStringLiteral("xterm"), QStringLiteral("Ctrl+Shift+V")},
    };
    for (const Case& c : cases) {
        auto peer = focusedPeer(c.args, c.resourceName);
        CursorPaster::pasteAtCursor(QStringLiteral("héllo wörld"));
        EXPECT_EQ(peer->waitFor(QStringLiteral("key:")), c.keys);
        EXPECT_TRUE(peer->waitForText(QStringLiteral("héllo wörld"))) << c.keys.toStdString();
        EXPECT_TRUE(waitForRestore(3000));
    }
}

TEST_F(PasteX11, TextHtmlAndImageComeBackAfterTheTargetReadTheText) {
    setRestoreDelay(5.0);
    auto peer = focusedPeer();
    copyFromPeer(*peer, QStringLiteral("copy-rich"));
    CursorPaster::pasteAtCursor(QStringLiteral("dictated"));
    ASSERT_TRUE(peer->waitForText(QStringLiteral("dictated")));
    // Restored once the text was fetched, well before the 5 s upper bound.
    EXPECT_TRUE(waitForRestore(3000));
    peer->send(QStringLiteral("dump"));
    EXPECT_EQ(peer->waitFor(QStringLiteral("clip-text:")), QStringLiteral("user text"));
    EXPECT_EQ(peer->waitFor(QStringLiteral("clip-html:")), QStringLiteral("<b>user</b>"));
    EXPECT_EQ(peer->waitFor(QStringLiteral("clip-image:")), QStringLiteral("6x4"));
}

TEST_F(PasteX11, CopyByAnotherClientDuringTheDelayIsKept) {
    setRestoreDelay(1.0);
    auto peer = focusedPeer();
    copyFromPeer(*peer, QStringLiteral("copy before"));
    CursorPaster::pasteAtCursor(QStringLiteral("dictated"));
    peer->send(QStringLiteral("copy copied meanwhile"));
    ASSERT_TRUE(peer->waitFor(QStringLiteral("copied")));
    spin(1300);
    EXPECT_FALSE(CursorPaster::isRestorePending());
    peer->send(QStringLiteral("dump"));
    EXPECT_EQ(peer->waitFor(QStringLiteral("clip-text:")), QStringLiteral("copied meanwhile"));
}

TEST_F(PasteX11, TwoQuickPastesGiveBackTheFirstSavedClipboard) {
    auto peer = focusedPeer();
    copyFromPeer(*peer, QStringLiteral("copy original"));
    CursorPaster::pasteAtCursor(QStringLiteral("one "));
    ASSERT_TRUE(peer->waitForText(QStringLiteral("one ")));
    ASSERT_TRUE(CursorPaster::isRestorePending());
    CursorPaster::pasteAtCursor(QStringLiteral("two"));
    ASSERT_TRUE(peer->waitForText(QStringLiteral("one two")));
    EXPECT_TRUE(waitForRestore(3000));
    peer->send(QStringLiteral("dump"));
    EXPECT_EQ(peer->waitFor(QStringLiteral("clip-text:")), QStringLiteral("original"));
}

TEST_F(PasteX11, ModifiersTheUserHoldsAreReleasedAroundTheKeystroke) {
    X11Input input;
    ASSERT_TRUE(input.isValid());
    auto peer = focusedPeer();
    const unsigned shift = input.keycode("RTSH");
    input.key(shift, true);
    CursorPaster::pasteAtCursor(QStringLiteral("held"));
    EXPECT_EQ(peer->waitFor(QStringLiteral("key:")), QStringLiteral("Ctrl+V"));
    EXPECT_TRUE(peer->waitForText(QStringLiteral("held")));
    char keys[32];
    XQueryKeymap(input.display(), keys);
    EXPECT_TRUE(keys[shift / 8] & (1 << (shift % 8))) << "the held Shift is down again";
    input.key(shift, false);
}

TEST_F(PasteX11, NoFocusedWindowTellsTheUserAndLeavesTheText) {
    X11Input input;
    XSetInputFocus(input.display(), PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(input.display(), False);
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    CursorPaster::pasteAtCursor(QStringLiteral("stays"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toasts.titles.isEmpty(); }, 2000));
    EXPECT_TRUE(toasts.titles[0].contains(QStringLiteral("clipboard")));
    EXPECT_FALSE(CursorPaster::isRestorePending());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("stays"));
    spin(2500);  // past the restore delay: the old contents did not come back
    EXPECT_NE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
}
