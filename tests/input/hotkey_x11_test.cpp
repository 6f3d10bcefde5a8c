// Hotkeys on a real X server: keys and buttons pressed through the Xvfb devices, and
// keys other clients type through XTest.
#include "input/hotkey_manager.h"
#include "input/keyboard_shortcuts.h"
#include "input/mini_recorder_shortcut_manager.h"
#include "platform/notifications/toast_presenter.h"
#include "input_test_support.h"
#include "platform/defaults/user_defaults.h"
#include "platform/x11/x11_input_monitor.h"

#include "platform/xtest/xtest_keyboard.h"

#include <QHostAddress>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <functional>

using namespace quillsong;
using namespace quillsong::test;
using Option = HotkeyManager::HotkeyOption;

namespace {
struct RecordingToasts : ToastPresenter {
    QStringList titles;
    void showNotification(const QString& title, NotificationType, double) override { titles.append(title); }
};

// Another X client grabbing a combination on the root window.
struct OtherClient {
    Display* display = XOpenDisplay(nullptr);
    ~OtherClient() { XCloseDisplay(display); }
    static int quiet(Display*, XErrorEvent* e) {
        lastError = e->error_code;
        return 0;
    }
    inline static int lastError = 0;
    // True when the grab was granted (then released again unless `keep`).
    bool grab(unsigned int keycode, unsigned int modifiers, bool keep = false) {
        XSync(display, False);
        lastError = 0;
        auto previous = XSetErrorHandler(quiet);
        XGrabKey(display, int(keycode), modifiers, DefaultRootWindow(display), True, GrabModeAsync, GrabModeAsync);
        XSync(display, False);
        const bool granted = lastError == 0;
        if (granted && !keep) XUngrabKey(display, int(keycode), modifiers, DefaultRootWindow(display));
        XSync(display, False);
        XSetErrorHandler(previous);
        return granted;
    }
};

class HotkeyX11 : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_X11_RIG();
        ASSERT_TRUE(input.isValid()) << "no Xvfb keyboard and mouse devices";
        monitor = std::make_unique<X11InputMonitor>();
        ASSERT_TRUE(monitor->isAvailable()) << monitor->unavailableReason().toStdString();
        shortcuts = std::make_unique<KeyboardShortcuts>(defaults, monitor.get(), toasts);
    }

    void start(Option slot1, Option slot2 = Option::none) {
        defaults.set(QStringLiteral("selectedHotkey1"), HotkeyManager::rawValue(slot1));
        defaults.set(QStringLiteral("selectedHotkey2"), HotkeyManager::rawValue(slot2));
        HotkeyEnvironment env;
        env.defaults = &defaults;
        env.monitor = monitor.get();
        env.shortcuts = shortcuts.get();
        env.toasts = &toasts;
        manager = std::make_unique<HotkeyManager>(dictation, env);
        spin(200);  // the manager arms its hotkeys 0.1 s after creation
    }

    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("settings.json"))};
    X11Input input;
    RecordingToasts toasts;
    FakeDictation dictation;
    std::unique_ptr<X11InputMonitor> monitor;
    std::unique_ptr<KeyboardShortcuts> shortcuts;
    std::unique_ptr<HotkeyManager> manager;
};
}  // namespace

TEST_F(HotkeyX11, ModifierTapAndHoldOnTwoSlots) {
    start(Option::rightOption, Option::rightShift);
    const unsigned ralt = input.keycode("RALT"), lalt = input.keycode("LALT"), rshift = input.keycode("RTSH");

    input.tap(ralt, 150);  // tap: recording runs hands-free
    spin(100);
    EXPECT_EQ(dictation.toggles, 1);
    EXPECT_TRUE(dictation.visible);
    input.tap(lalt, 100);  // the other Alt key is not the hotkey
    spin(100);
    EXPECT_EQ(dictation.toggles, 1);
    input.tap(ralt, 100);  // next press stops
    spin(100);
    EXPECT_EQ(dictation.toggles, 2);
    EXPECT_FALSE(dictation.visible);

    input.key(rshift, true);  // slot 2 held: push-to-talk
    spin(100);
    EXPECT_EQ(dictation.toggles, 3);
    spin(600);
    input.key(rshift, false);
    spin(100);
    EXPECT_EQ(dictation.toggles, 4);
    EXPECT_FALSE(dictation.visible);
}

namespace {
// Keys another X client sends through XTest, as remote desktops and key tools do.
class XTestSender {
public:
    virtual ~XTestSender() = default;
    virtual bool ready() const = 0;
    virtual void key(unsigned long keysym, bool down) = 0;
};

// A connection of this process: to the server, another client.
class ConnectionSender : public XTestSender {
public:
    ConnectionSender() : m_display(XOpenDisplay(nullptr)) {}
    ~ConnectionSender() override { XCloseDisplay(m_display); }
    bool ready() const override { return m_display != nullptr; }
    void key(unsigned long keysym, bool down) override {
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, keysym), down, CurrentTime);
        XSync(m_display, False);
    }

private:
    Display* m_display;
};

class XdotoolSender : public XTestSender {
public:
    bool ready() const override { return !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(); }
    void key(unsigned long keysym, bool down) override {
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"), {down ? QStringLiteral("keydown") : QStringLiteral("keyup"),
                                                  QString::fromLatin1(XKeysymToString(keysym))});
        EXPECT_TRUE(xdotool.waitForFinished(30000) && xdotool.exitCode() == 0) << xdotool.errorString().toStdString();
    }
};

// x11vnc on this display, and a VNC viewer's key events over loopback (RFB 3.8 with
// no authentication): x11vnc types them through XTest.
class VncSender : public XTestSender {
public:
    VncSender() {
        if (QStandardPaths::findExecutable(QStringLiteral("x11vnc")).isEmpty()) return;
        QTcpServer probe;  // a free port
        if (!probe.listen(QHostAddress::LocalHost)) return;
        const quint16 port = probe.serverPort();
        probe.close();
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        m_server.start(
            QStringLiteral("x11vnc"),
            {QStringLiteral("-display"), qEnvironmentVariable("DISPLAY"), QStringLiteral("-rfbport"),
             QString::number(port), QStringLiteral("-localhost"), QStringLiteral("-nopw"), QStringLiteral("-once"),
             QStringLiteral("-nosel"), QStringLiteral("-noxdamage"), QStringLiteral("-noxrecord"),
             QStringLiteral("-nowf"), QStringLiteral("-nobell"), QStringLiteral("-nocursor")});
        QByteArray output;
        const bool listening = QTest::qWaitFor(
            [&] {
                output += m_server.readAll();
                return output.contains("PORT=") || m_server.state() == QProcess::NotRunning;
            },
            30000);
        if (!listening || !output.contains("PORT=")) {
            ADD_FAILURE() << "x11vnc did not start: " << output.toStdString();
            return;
        }
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        m_ready = m_socket.waitForConnected(30000) && handshake();
    }
    ~VncSender() override {
        m_socket.abort();
        m_server.kill();
        m_server.waitForFinished(30000);
    }
    bool ready() const override { return m_ready; }
    void key(unsigned long keysym, bool down) override {
        QByteArray event(8, '\0');
        event[0] = 4;  // KeyEvent
        event[1] = down ? 1 : 0;
        qToBigEndian(quint32(keysym), event.data() + 4);
        m_socket.write(event);
        m_socket.flush();
    }

private:
    QByteArray read(qint64 size) {
        while (m_socket.bytesAvailable() < size)
            if (!m_socket.waitForReadyRead(30000)) return {};
        return m_socket.read(size);
    }
    bool handshake() {
        if (!read(12).startsWith("RFB ")) return false;
        m_socket.write("RFB 003.008\n");
        const QByteArray count = read(1);
        if (count.isEmpty() || count[0] == 0 || !read(count[0]).contains('\x01')) return false;
        m_socket.write(QByteArray(1, '\x01'));  // security type None
        if (read(4) != QByteArray(4, '\0')) return false;
        m_socket.write(QByteArray(1, '\x01'));  // shared
        const QByteArray init = read(24);
        if (init.size() != 24) return false;
        const quint32 nameLength = qFromBigEndian<quint32>(init.constData() + 20);
        return nameLength == 0 || read(nameLength).size() == qint64(nameLength);
    }

    QProcess m_server;
    QTcpSocket m_socket;
    bool m_ready = false;
};
}  // namespace

// A remote desktop user's lone-modifier hotkey: Right Super typed through XTest by
// another client toggles on a tap and acts as push-to-talk while held.
TEST_F(HotkeyX11, XTestKeysOfOtherClientsToggleAndHold) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<XTestSender>()> make;
    } const cases[] = {
        {"another connection", [] { return std::make_unique<ConnectionSender>(); }},
        {"xdotool", [] { return std::make_unique<XdotoolSender>(); }},
        {"x11vnc", [] { return std::make_unique<VncSender>(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dictation.toggles = 0;
        dictation.setVisible(false);
        start(Option::rightCommand);
        const std::unique_ptr<XTestSender> sender = c.make();
        ASSERT_TRUE(sender->ready()) << c.name << " cannot send keys (scripts/bootstrap installs xdotool and x11vnc)";
        auto togglesReach = [&](int n) { return QTest::qWaitFor([&] { return dictation.toggles >= n; }, 30000); };

        sender->key(XK_Super_R, true);  // a tap: the recording runs hands-free
        sender->key(XK_Super_R, false);
        ASSERT_TRUE(togglesReach(1));
        EXPECT_TRUE(dictation.visible);
        sender->key(XK_Super_R, true);  // the next press stops it
        sender->key(XK_Super_R, false);
        ASSERT_TRUE(togglesReach(2));
        EXPECT_FALSE(dictation.visible);

        sender->key(XK_Super_R, true);  // held: push-to-talk
        ASSERT_TRUE(togglesReach(3));
        EXPECT_TRUE(dictation.visible);
        QTest::qWait(700);  // the user holds the key (longer on a loaded machine: still a hold)
        sender->key(XK_Super_R, false);
        ASSERT_TRUE(togglesReach(4));
        EXPECT_FALSE(dictation.visible);
        EXPECT_EQ(dictation.toggles, 4);
    }
}

// Our own paste chord and the re-press of the modifiers the user holds around it go
// through XTest too: none of them is taken as a press of the hotkey.
TEST_F(HotkeyX11, OwnPasteKeysNeverToggle) {
    struct Case {
        const char* name;
        Option slot;
        const char* held;  // the key the user holds during the paste, or none
        QList<unsigned long> chord;
    } const cases[] = {
        {"Ctrl+V", Option::leftControl, nullptr, {XK_Control_L}},
        {"Ctrl+Shift+V", Option::rightShift, nullptr, {XK_Control_L, XK_Shift_L}},
        {"Ctrl+V while the hotkey is held", Option::rightCommand, "RWIN", {XK_Control_L}},
        {"Ctrl+V while Left Control is held", Option::leftControl, "LCTL", {XK_Control_L}},
    };
    XTestKeyboard& ours = XTestKeyboard::shared();
    ASSERT_TRUE(ours.isAvailable());
    const unsigned marker = input.keycode("LALT");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dictation.toggles = 0;
        dictation.setVisible(false);
        start(c.slot);
        const unsigned slotKey = monitor->keycodeForKeyName(HotkeyManager::xkbKeyName(c.slot));
        ASSERT_NE(slotKey, 0u);
        const unsigned held = c.held ? input.keycode(c.held) : 0;
        QSignalSpy keys(monitor.get(), &X11InputMonitor::rawKey);
        // The user's tap of a key no hotkey watches: every key before it has been handled.
        auto handledUpToMarker = [&] {
            input.tap(marker, 30);
            return QTest::qWaitFor(
                [&] {
                    return std::any_of(keys.cbegin(), keys.cend(), [&](const QList<QVariant>& k) {
                        return k.at(0).toUInt() == marker && !k.at(1).toBool();
                    });
                },
                30000);
        };

        if (held) input.key(held, true);
        ASSERT_TRUE(handledUpToMarker());
        keys.clear();
        const int before = dictation.toggles;  // a held hotkey has started a recording
        ASSERT_TRUE(ours.sendChord(c.chord, input.keycodeForKeysym(XK_v)));
        ASSERT_TRUE(handledUpToMarker());
        EXPECT_EQ(dictation.toggles, before) << "our own keys toggled the recorder";
        for (const QList<QVariant>& k : keys)
            EXPECT_EQ(k.at(0).toUInt(), marker) << "our own key " << k.at(0).toUInt() << " reached the hotkeys";
        if (held) input.key(held, false);
        // The user's own press still counts, and as before the paste.
        keys.clear();
        input.tap(slotKey, 30);
        EXPECT_TRUE(QTest::qWaitFor([&] { return dictation.toggles > before || dictation.visible; }, 30000));
    }
}

TEST_F(HotkeyX11, MiddleButtonHeldForTheDelayTogglesOnce) {
    defaults.set(QStringLiteral("isMiddleClickToggleEnabled"), true);
    defaults.set(QStringLiteral("middleClickActivationDelay"), 150);
    start(Option::none);
    input.button(2, true);
    spin(400);
    input.button(2, false);
    spin(100);
    EXPECT_EQ(dictation.toggles, 1);
    input.button(2, true);  // released before the delay
    spin(30);
    input.button(2, false);
    spin(300);
    input.button(1, true);
    spin(300);
    input.button(1, false);
    EXPECT_EQ(dictation.toggles, 1);
}

TEST_F(HotkeyX11, RecordedShortcutIsGrabbedAndFiresWithCooldown) {
    shortcuts->setShortcut(HotkeyManager::kToggleShortcut1, Shortcut{Qt::Key_K, Qt::ControlModifier | Qt::AltModifier});
    start(Option::custom);
    ASSERT_TRUE(shortcuts->isGrabbed(HotkeyManager::kToggleShortcut1));
    const unsigned k = input.keycodeForKeysym(XK_k);
    const QList<unsigned> mods{input.keycode("LCTL"), input.keycode("LALT")};
    OtherClient other;
    EXPECT_FALSE(other.grab(k, ControlMask | Mod1Mask | Mod2Mask)) << "the Num Lock variant is grabbed too";

    input.chord(mods, k);  // tap: hands-free recording
    spin(100);
    EXPECT_EQ(dictation.toggles, 1);
    input.chord(mods, k);  // within the 0.5 s cooldown: ignored
    spin(100);
    EXPECT_EQ(dictation.toggles, 1);
    spin(500);
    input.chord(mods, k);
    spin(100);
    EXPECT_EQ(dictation.toggles, 2);

    manager->setSelectedHotkey1(Option::rightOption);
    EXPECT_FALSE(shortcuts->isGrabbed(HotkeyManager::kToggleShortcut1)) << "no handler, no grab";
    EXPECT_TRUE(other.grab(k, ControlMask | Mod1Mask));
}

TEST_F(HotkeyX11, ShortcutHeldByAnotherClientIsReported) {
    OtherClient other;
    const unsigned j = input.keycodeForKeysym(XK_j);
    ASSERT_TRUE(other.grab(j, ControlMask | ShiftMask, /*keep=*/true));
    QSignalSpy refused(shortcuts.get(), &KeyboardShortcuts::grabRefused);
    shortcuts->setShortcut(HotkeyManager::kToggleShortcut1,
                           Shortcut{Qt::Key_J, Qt::ControlModifier | Qt::ShiftModifier});
    start(Option::custom);
    ASSERT_EQ(refused.count(), 1);
    EXPECT_EQ(refused.at(0).at(1).toString(), QStringLiteral("Ctrl+Shift+J"));
    EXPECT_FALSE(shortcuts->isGrabbed(HotkeyManager::kToggleShortcut1));
    ASSERT_EQ(toasts.titles.size(), 1);
    EXPECT_TRUE(toasts.titles[0].contains(QStringLiteral("Ctrl+Shift+J")));
}

TEST_F(HotkeyX11, RecorderOnlyShortcutsExistOnlyWhileVisible) {
    // What an earlier version stored for them is cleared once.
    defaults.set(QStringLiteral("KeyboardShortcuts_selectPrompt3"), QStringLiteral("Ctrl+3"));
    start(Option::none);
    EXPECT_FALSE(defaults.hasStoredValue(QStringLiteral("KeyboardShortcuts_selectPrompt3")));
    const unsigned escape = input.keycodeForKeysym(XK_Escape), three = input.keycodeForKeysym(XK_3);
    OtherClient other;
    EXPECT_TRUE(other.grab(escape, 0));
    EXPECT_TRUE(other.grab(three, ControlMask));
    // They live in memory: showing and hiding the recorder writes no setting.
    QSignalSpy writes(&defaults, &UserDefaults::valueChanged);

    dictation.setVisible(true);
    EXPECT_TRUE(shortcuts->isGrabbed(MiniRecorderShortcutManager::kEscapeRecorder));
    EXPECT_TRUE(shortcuts->isGrabbed(MiniRecorderShortcutManager::kToggleEnhancement));
    EXPECT_FALSE(other.grab(escape, 0));
    EXPECT_FALSE(other.grab(three, ControlMask));

    input.tap(escape, 30);  // first Escape: a hint, no cancel
    spin(150);
    EXPECT_EQ(dictation.cancels, 0);
    EXPECT_EQ(toasts.titles, QStringList{QStringLiteral("Press ESC again to cancel recording")});
    input.tap(escape, 30);
    spin(150);
    EXPECT_EQ(dictation.cancels, 1);
    EXPECT_FALSE(dictation.visible);

    // While the words are being transcribed the hint says what a cancel then does.
    dictation.state = RecordingState::transcribing;
    dictation.setVisible(true);
    input.tap(escape, 30);
    ASSERT_TRUE(QTest::qWaitFor([&] { return toasts.titles.size() == 2; }, 30000));
    EXPECT_EQ(toasts.titles.last(), QStringLiteral("Press ESC again to cancel transcription; nothing will be pasted"));
    input.tap(escape, 30);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dictation.cancels == 2; }, 30000));
    EXPECT_FALSE(dictation.visible);

    EXPECT_FALSE(shortcuts->isGrabbed(MiniRecorderShortcutManager::kEscapeRecorder));
    EXPECT_TRUE(other.grab(escape, 0));
    EXPECT_TRUE(other.grab(three, ControlMask));
    EXPECT_EQ(writes.count(), 0);
    EXPECT_FALSE(defaults.hasStoredValue(QStringLiteral("KeyboardShortcuts_escapeRecorder")));
}

// The recorder's combinations are grabbed in one batch: a combination another client
// holds is refused alone, and the ones around it in the batch are grabbed and released.
TEST_F(HotkeyX11, RecorderShowGrabsAroundACombinationAnotherClientHolds) {
    start(Option::none);
    const unsigned five = input.keycodeForKeysym(XK_5), four = input.keycodeForKeysym(XK_4),
                   six = input.keycodeForKeysym(XK_6), escape = input.keycodeForKeysym(XK_Escape);
    OtherClient holder, probe;
    ASSERT_TRUE(holder.grab(five, Mod1Mask, /*keep=*/true));
    QSignalSpy refused(shortcuts.get(), &KeyboardShortcuts::grabRefused);

    dictation.setVisible(true);
    ASSERT_EQ(refused.count(), 1);
    EXPECT_EQ(refused.at(0).at(0).toString(), MiniRecorderShortcutManager::powerModeShortcutName(4));
    EXPECT_FALSE(shortcuts->isGrabbed(MiniRecorderShortcutManager::powerModeShortcutName(4)));
    for (int i : {0, 3, 5, 9}) {
        EXPECT_TRUE(shortcuts->isGrabbed(MiniRecorderShortcutManager::powerModeShortcutName(i))) << i;
        EXPECT_TRUE(shortcuts->isGrabbed(MiniRecorderShortcutManager::promptShortcutName(i))) << i;
    }
    EXPECT_FALSE(probe.grab(four, Mod1Mask));
    EXPECT_FALSE(probe.grab(six, Mod1Mask));
    EXPECT_FALSE(probe.grab(five, ControlMask));
    EXPECT_FALSE(probe.grab(escape, 0));

    dictation.setVisible(false);
    EXPECT_TRUE(probe.grab(four, Mod1Mask));
    EXPECT_TRUE(probe.grab(six, Mod1Mask));
    EXPECT_TRUE(probe.grab(escape, 0));
    EXPECT_FALSE(probe.grab(five, Mod1Mask)) << "the other client's grab is left alone";
}

namespace {
// Puts Num Lock on modifier `to` (and off every other) through a connection of its own.
bool moveNumLockTo(int to) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    const KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
    XModifierKeymap* map = XGetModifierMapping(display);
    for (int mod = 0; mod < 8; ++mod) map = XDeleteModifiermapEntry(map, numLock, mod);
    map = XInsertModifiermapEntry(map, numLock, to);
    int status = MappingBusy;
    for (int tries = 0; tries < 100 && status == MappingBusy; ++tries) status = XSetModifierMapping(display, map);
    XFreeModifiermap(map);
    XCloseDisplay(display);
    return status == MappingSuccess;
}
}  // namespace

// The Num Lock mask is kept between grabs (a recorder's show grabs some twenty
// combinations) but follows a change of the server's modifier map.
TEST_F(HotkeyX11, NumLockMaskFollowsAModifierMapChange) {
    const unsigned int before = monitor->numLockMask();
    ASSERT_EQ(before, unsigned(Mod2Mask)) << "the rig's Num Lock is on Mod2";
    ASSERT_TRUE(moveNumLockTo(Mod3MapIndex));
    struct Restore {
        ~Restore() { moveNumLockTo(Mod2MapIndex); }
    } restore;
    QTRY_COMPARE_WITH_TIMEOUT(monitor->numLockMask(), unsigned(Mod3Mask), 30000);
    ASSERT_TRUE(moveNumLockTo(Mod2MapIndex));
    QTRY_COMPARE_WITH_TIMEOUT(monitor->numLockMask(), unsigned(Mod2Mask), 30000);
}
