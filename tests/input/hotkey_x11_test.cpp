// Hotkeys on a real X server: keys and buttons pressed through the Xvfb devices.
#include "input/hotkey_manager.h"
#include "support/waits.h"
#include "input/keyboard_shortcuts.h"
#include "input/mini_recorder_shortcut_manager.h"
#include "platform/notifications/toast_presenter.h"
#include "input_test_support.h"
#include "platform/defaults/user_defaults.h"
#include "platform/x11/x11_input_monitor.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/keysym.h>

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

TEST_F(HotkeyX11, SyntheticControlNeverStartsRecording) {
    start(Option::leftControl);
    const unsigned lctl = input.keycode("LCTL");
    input.syntheticKey(lctl, true);  // what our own paste keystroke sends
    spin(100);
    input.syntheticKey(lctl, false);
    spin(200);
    EXPECT_EQ(dictation.toggles, 0);
    input.tap(lctl, 100);
    spin(100);
    EXPECT_EQ(dictation.toggles, 1);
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return toasts.titles.size() == 2; }, kEventWaitMs));
    EXPECT_EQ(toasts.titles.last(), QStringLiteral("Press ESC again to cancel transcription; nothing will be pasted"));
    input.tap(escape, 30);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dictation.cancels == 2; }, kEventWaitMs));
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
