// The shortcuts of the Power Modes on a real X server, following the real mode store.
#include "input/keyboard_shortcuts.h"
#include "input/power_mode_shortcut_manager.h"
#include "input_test_support.h"
#include "platform/defaults/user_defaults.h"
#include "platform/x11/x11_input_monitor.h"
#include "power_mode/power_mode_control_adapter.h"
#include "power_mode/power_mode_manager.h"
#include "power_mode/power_mode_session_manager.h"

#include <QTemporaryDir>

#include <X11/keysym.h>

using namespace quillsong;
using namespace quillsong::test;

TEST(PowerModeShortcutX11, ReleasesToggleWithTheModeAndFollowTheStore) {
    REQUIRE_X11_RIG();
    X11Input input;
    ASSERT_TRUE(input.isValid());
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("settings.json")));
    X11InputMonitor monitor;
    ASSERT_TRUE(monitor.isAvailable());
    KeyboardShortcuts shortcuts(defaults, &monitor);
    PowerModeManager store(defaults);
    PowerModeSessionManager session(defaults);
    PowerModeControlAdapter control(store, session);
    FakeDictation dictation;
    PowerModeShortcutManager manager(dictation, shortcuts, &control);

    PowerModeConfig mode;
    mode.id = QUuid::createUuid();
    mode.name = QStringLiteral("Mail");
    const QString name = PowerModeShortcutManager::shortcutName(mode.id);
    EXPECT_EQ(name, QStringLiteral("powerMode_") + mode.id.toString(QUuid::WithoutBraces).toUpper());
    const unsigned p = input.keycodeForKeysym(XK_p);
    const QList<unsigned> mods{input.keycode("LCTL"), input.keycode("LALT")};
    auto record = [&] {
        shortcuts.setShortcut(name, Shortcut{Qt::Key_P, Qt::ControlModifier | Qt::AltModifier});
        mode.hotkeyShortcut = QStringLiteral("configured");
    };
    auto release = [&] {
        input.chord(mods, p);
        spin(150);
    };

    record();
    store.addConfiguration(mode);
    spin(50);
    EXPECT_EQ(manager.registeredPowerModeIds(), QList<QUuid>{mode.id});
    EXPECT_TRUE(shortcuts.isGrabbed(name));
    release();
    EXPECT_EQ(dictation.powerModeToggles, QList<QUuid>{mode.id});

    dictation.state = RecordingState::transcribing;  // ignored, as the main hotkeys are
    release();
    EXPECT_EQ(dictation.powerModeToggles.size(), 1);
    dictation.state = RecordingState::recording;
    release();
    EXPECT_EQ(dictation.powerModeToggles.size(), 2);

    // The editor removes the shortcut: the stored combination goes too.
    mode.hotkeyShortcut.reset();
    store.updateConfiguration(mode);
    spin(50);
    EXPECT_TRUE(manager.registeredPowerModeIds().isEmpty());
    EXPECT_FALSE(shortcuts.hasShortcut(name));
    release();
    EXPECT_EQ(dictation.powerModeToggles.size(), 2);

    // Recorded again: exactly one toggle per release.
    record();
    store.updateConfiguration(mode);
    spin(50);
    release();
    EXPECT_EQ(dictation.powerModeToggles.size(), 3);

    store.removeConfiguration(mode.id);
    spin(50);
    EXPECT_TRUE(manager.registeredPowerModeIds().isEmpty());
    EXPECT_FALSE(shortcuts.isGrabbed(name));
    release();
    EXPECT_EQ(dictation.powerModeToggles.size(), 3);
}
