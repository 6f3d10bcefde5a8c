// On a real X server the overlay and its popover never take the keyboard focus: a
// line edit of another process keeps it while the mini recorder shows, the pointer
// opens the preset popover and a button is clicked.
#include "recorder/mini_recorder.h"
#include "recorder_fakes.h"
#include "platform/wayland/sway_ipc.h"
#include "platform/wayland/virtual_keyboard.h"
#include "platform/wayland/wayland_connection.h"
#include "support/rigs.h"
#include "support/waits.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMap>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <linux/input-event-codes.h>

#include <functional>
#include <memory>

using namespace quillsong;
using namespace quillsong::test;

namespace {

// Child side: answers one-line questions on stdin until it closes.
void answerQuestions(const std::function<QByteArray(const QByteArray&)>& answer) {
    QFile in;
    in.open(stdin, QIODevice::ReadOnly);
    QSocketNotifier notifier(0, QSocketNotifier::Read);
    QEventLoop loop;
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        const QByteArray line = in.readLine().trimmed();
        if (line.isEmpty()) {  // the parent closed our stdin
            loop.quit();
            return;
        }
        const QByteArray reply = answer(line) + '\n';
        fwrite(reply.constData(), 1, reply.size(), stdout);
        fflush(stdout);
    });
    loop.exec();
}

void say(const QByteArray& line) {
    fwrite(line.constData(), 1, line.size(), stdout);
    fputc('\n', stdout);
    fflush(stdout);
}

// Parent side: a helper process running one of the hidden tests below on X11.
class Helper {
public:
    // `environment`: entries over the test's own (another display, a Wayland session).
    explicit Helper(const char* test, const QMap<QString, QString>& environment = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        for (auto it = environment.begin(); it != environment.end(); ++it) env.insert(it.key(), it.value());
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--gtest_also_run_disabled_tests"),
                         QStringLiteral("--gtest_filter=RecorderFocusHelper.") + QLatin1String(test)});
    }
    ~Helper() {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) m_process.kill();
        m_process.waitForFinished(2000);
    }
    // The next line that starts with `prefix`, without it; empty on timeout. A helper
    // starts slowly on a loaded machine: the bound is generous.
    QByteArray line(const QByteArray& prefix, int timeoutMs = kEventWaitMs) {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            while (m_process.canReadLine()) {
                QByteArray l = m_process.readLine();
                if (l.endsWith('\n')) l.chop(1);
                if (l.startsWith(prefix)) return l.mid(prefix.size());
            }
            m_process.waitForReadyRead(100);
        }
        return {};
    }
    QByteArray ask(const QByteArray& question) {
        m_process.write(question + '\n');
        m_process.waitForBytesWritten(kEventWaitMs);
        return line(question + ' ');
    }
    // Asks `question` until the answer is `expected` (each answer follows an event the
    // helper has handled); the last answer.
    QByteArray askUntil(const QByteArray& question, const QByteArray& expected, int timeoutMs = kEventWaitMs) {
        QDeadlineTimer deadline(timeoutMs);
        QByteArray answer = ask(question);
        while (answer != expected && !deadline.hasExpired()) {
            QTest::qWait(20);
            answer = ask(question);
        }
        return answer;
    }

private:
    QProcess m_process;
};

}  // namespace

TEST(RecorderFocusHelper, DISABLED_LineEditWindow) {
    QLineEdit edit;
    edit.setWindowTitle(QStringLiteral("dictation target"));
    edit.resize(300, 40);
    edit.move(100, 100);
    edit.show();
    edit.activateWindow();
    edit.setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&edit, kEventWaitMs));
    say("ready " + QByteArray::number(edit.winId()));
    answerQuestions([&](const QByteArray& q) -> QByteArray {
        if (q == "focus?") return "focus? " + QByteArray(edit.hasFocus() && edit.isActiveWindow() ? "1" : "0");
        if (q == "text?") return "text? " + edit.text().toUtf8();
        return "unknown";
    });
}

TEST(RecorderFocusHelper, DISABLED_Overlay) {
    FakeRecorderController controller;
    controller.enhancementEnabled = true;
    controller.presets = {preset(QStringLiteral("Default"), QStringLiteral("sparkles"))};
    MiniWindowManager manager(&controller);
    manager.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(manager.panel(), kEventWaitMs));
    auto* prompt = manager.panel()->findChild<RecorderPromptButton*>();
    const QPoint centre = prompt->mapToGlobal(prompt->rect().center());
    say("button " + QByteArray::number(centre.x()) + ' ' + QByteArray::number(centre.y()));
    answerQuestions([&](const QByteArray& q) -> QByteArray {
        if (q == "popover?") {
            QWidget* popover = prompt->popover();
            return "popover? " + QByteArray(popover && popover->isVisible() ? "1" : "0");
        }
        if (q == "active?") return "active? " + QByteArray(QApplication::activeWindow() ? "1" : "0");
        return "unknown";
    });
}

TEST(RecorderFocus, AnotherApplicationKeepsTheKeyboardFocus) {
    ASSERT_TRUE(requireRig(Rig::X11));
    std::unique_ptr<Display, int (*)(Display*)> dpy(XOpenDisplay(nullptr), XCloseDisplay);
    ASSERT_NE(dpy, nullptr);
    const auto focusWindow = [&] {
        Window w = 0;
        int revert = 0;
        XGetInputFocus(dpy.get(), &w, &revert);
        return w;
    };

    Helper target("DISABLED_LineEditWindow");
    const QByteArray targetId = target.line("ready ");
    ASSERT_FALSE(targetId.isEmpty()) << "the line edit window did not come up";
    const Window targetWindow = targetId.toULong();
    ASSERT_EQ(focusWindow(), targetWindow);

    Helper overlay("DISABLED_Overlay");
    const QList<QByteArray> at = overlay.line("button ").split(' ');
    ASSERT_EQ(at.size(), 2) << "the overlay did not come up";
    EXPECT_EQ(target.ask("focus?"), "1") << "showing the overlay took the focus";

    // The pointer rests on the preset button: its popover opens without a grab.
    XTestFakeMotionEvent(dpy.get(), -1, at[0].toInt(), at[1].toInt(), 0);
    XFlush(dpy.get());
    EXPECT_EQ(overlay.askUntil("popover?", "1"), "1") << "hovering did not open the popover";
    EXPECT_EQ(focusWindow(), targetWindow);
    EXPECT_EQ(target.ask("focus?"), "1") << "the popover took the focus";

    // A click on the button closes the popover and still leaves the focus alone.
    XTestFakeButtonEvent(dpy.get(), 1, True, 0);
    XTestFakeButtonEvent(dpy.get(), 1, False, 0);
    XFlush(dpy.get());
    ASSERT_EQ(overlay.askUntil("popover?", "0"), "0") << "the click did not reach the overlay";
    EXPECT_EQ(overlay.ask("active?"), "0");
    EXPECT_EQ(focusWindow(), targetWindow);
    EXPECT_EQ(target.ask("focus?"), "1") << "the click took the focus";

    // Typing still lands in the line edit.
    const KeyCode key = XKeysymToKeycode(dpy.get(), XK_a);
    XTestFakeKeyEvent(dpy.get(), key, True, 0);
    XTestFakeKeyEvent(dpy.get(), key, False, 0);
    XFlush(dpy.get());
    EXPECT_EQ(target.askUntil("text?", "a"), "a");
}

// sway focuses every X11 window it manages when it maps; the overlay, run as an
// XWayland client of a Wayland session, must leave the keys with a native Wayland
// terminal while it shows and after it has gone.
TEST(RecorderFocus, OnSwayWithXWaylandTheTerminalKeepsTheKeys) {
    ASSERT_TRUE(requireRig(Rig::XWayland));
    const QString sway = qEnvironmentVariable("QUILLSONG_XWAYLAND_SWAYSOCK");
    WaylandConnection connection(xwaylandWaylandDisplay());
    ASSERT_TRUE(connection.isConnected()) << connection.error().toStdString();
    WaylandVirtualKeyboard keyboard(connection);  // on the seat before the terminal maps
    ASSERT_TRUE(keyboard.isAvailable());

    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("typed"));
    QProcess terminal;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), QString::fromLocal8Bit(xwaylandWaylandDisplay()));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    env.remove(QStringLiteral("DISPLAY"));
    terminal.setProcessEnvironment(env);
    terminal.start(QStringLiteral("foot"),
                   {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                    QStringLiteral("stty -icanon -echo; echo ready > \"$0.ready\"; exec cat > \"$0\""), out});
    const auto terminalFocused = [&] {
        const auto focused = SwayIpc::focusedWindow(sway);
        return focused && focused->appId == QLatin1String("foot");
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(out + QStringLiteral(".ready")) && terminalFocused(); },
                                kEventWaitMs))
        << "foot did not start or get the focus";
    const auto typed = [&](const QByteArray& text) {
        return QTest::qWaitFor(
            [&] {
                QFile f(out);
                return f.open(QIODevice::ReadOnly) && f.readAll() == text;
            },
            kEventWaitMs);
    };

    {
        Helper overlay("DISABLED_Overlay",
                       {{QStringLiteral("DISPLAY"), qEnvironmentVariable("QUILLSONG_XWAYLAND_DISPLAY")},
                        {QStringLiteral("WAYLAND_DISPLAY"), QString::fromLocal8Bit(xwaylandWaylandDisplay())}});
        ASSERT_FALSE(overlay.line("button ").isEmpty()) << "the overlay did not come up";
        ASSERT_TRUE(keyboard.sendChord({}, KEY_A));
        EXPECT_TRUE(typed("a")) << "the key did not reach the terminal while the overlay showed";
        EXPECT_TRUE(terminalFocused()) << "the overlay took the focus";
    }
    ASSERT_TRUE(keyboard.sendChord({}, KEY_B));
    EXPECT_TRUE(typed("ab")) << "the key did not reach the terminal after the overlay went";
    EXPECT_TRUE(terminalFocused());
    terminal.kill();
    terminal.waitForFinished(5000);
}
