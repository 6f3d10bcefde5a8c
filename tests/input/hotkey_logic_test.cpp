// Tap-or-hold and cooldown rules of the hotkey manager, driven directly.
#include "input/hotkey_manager.h"
#include "input_test_support.h"
#include "platform/defaults/user_defaults.h"
#include "platform/notifications/notification_center.h"
#include "platform/portal/global_shortcuts_portal.h"

using namespace quillsong;
using namespace quillsong::test;
using Option = HotkeyManager::HotkeyOption;

namespace {
struct Fixture : HotkeyRig {
    void start() {
        HotkeyRig::start();
        spin(150);  // past the manager's first setup, which resets the press state
    }
};

struct Press {
    bool down;
    double time;
};
struct Case {
    const char* name;
    bool visibleBefore;
    RecordingState state;
    std::vector<Press> presses;
    int toggles;
    bool visibleAfter;
};

// What the recorder commands and the desktop's shortcuts service post.
void postRecorderKey(bool down, double time) {
    NotificationCenter::defaultCenter().post(down ? Notifications::recorderKeyDown : Notifications::recorderKeyUp, {},
                                             {{Notifications::Keys::eventTime, time}});
}
}  // namespace

TEST(HotkeyLogic, TapHoldAndRefusals) {
    const Case cases[] = {
        {"tap starts hands-free, next press stops, its release does nothing",
         false,
         RecordingState::idle,
         {{true, 10.0}, {false, 10.3}, {true, 12.0}, {false, 12.2}},
         2,
         false},
        {"hold of exactly 0.5 s stops on release",
         false,
         RecordingState::idle,
         {{true, 10.0}, {false, 10.5}},
         2,
         false},
        {"repeated key-down is ignored",
         false,
         RecordingState::idle,
         {{true, 1.0}, {true, 1.1}, {false, 2.0}},
         2,
         false},
        {"busy controller toggles nothing", false, RecordingState::transcribing, {{true, 1.0}, {false, 2.0}}, 0, false},
        {"recorder shown elsewhere: tap does nothing, next press toggles",
         true,
         RecordingState::recording,
         {{true, 1.0}, {false, 1.2}, {true, 3.0}},
         1,
         false},
        {"recorder shown elsewhere: hold toggles on release",
         true,
         RecordingState::recording,
         {{true, 1.0}, {false, 1.7}},
         1,
         false},
    };
    for (const Case& c : cases) {
        Fixture rig;
        rig.dictation.visible = c.visibleBefore;
        rig.dictation.state = c.state;
        rig.start();
        for (const Press& p : c.presses) rig.manager->processKeyPress(p.down, p.time);
        EXPECT_EQ(rig.dictation.toggles, c.toggles) << c.name;
        EXPECT_EQ(rig.dictation.visible, c.visibleAfter) << c.name;
    }
}

// A press the controller refuses (no model chosen) opens nothing: releasing the held key
// then must not start the recorder the press could not.
TEST(HotkeyLogic, HeldReleaseAfterARefusedPressStartsNothing) {
    Fixture rig;
    rig.dictation.refusesStart = true;
    rig.start();
    rig.manager->processKeyPress(true, 10.0);
    rig.manager->processKeyPress(false, 11.0);
    rig.manager->handleCustomShortcutKeyDown(20.0);
    rig.manager->handleCustomShortcutKeyUp(21.0);
    EXPECT_EQ(rig.dictation.toggles, 2);  // the two presses, neither release
    EXPECT_FALSE(rig.dictation.visible);
}

TEST(HotkeyLogic, CustomShortcutCooldownDropsWholePress) {
    Fixture rig;
    rig.start();
    HotkeyManager& m = *rig.manager;
    m.handleCustomShortcutKeyDown(1.0);
    m.handleCustomShortcutKeyUp(1.1);  // tap: hands-free
    EXPECT_EQ(rig.dictation.toggles, 1);
    m.handleCustomShortcutKeyDown(1.2);  // within 0.5 s of the accepted press: ignored
    m.handleCustomShortcutKeyUp(1.3);
    EXPECT_EQ(rig.dictation.toggles, 1);
    spin(550);
    m.handleCustomShortcutKeyDown(2.0);  // hands-free toggle stops it
    EXPECT_EQ(rig.dictation.toggles, 2);
    EXPECT_FALSE(rig.dictation.visible);
}

// Press and release from outside our key monitors (compositor bindings run one command
// for each, and the release's call can overtake the press's), judged on their own times.
TEST(HotkeyLogic, RecorderKeysFromOutsideInEitherOrder) {
    const Case cases[] = {
        {"tap in order: hands-free", false, RecordingState::idle, {{true, 10.0}, {false, 10.1}}, 1, true},
        {"tap whose release came first: hands-free",
         false,
         RecordingState::idle,
         {{false, 10.1}, {true, 10.0}},
         1,
         true},
        {"hold whose release came first: stopped",
         false,
         RecordingState::idle,
         {{false, 11.0}, {true, 10.0}},
         2,
         false},
        {"an older release leaves a later press held",
         false,
         RecordingState::idle,
         {{false, 5.0}, {true, 10.0}, {false, 10.8}},
         2,
         false},
    };
    for (const Case& c : cases) {
        Fixture rig;
        rig.dictation.visible = c.visibleBefore;
        rig.dictation.state = c.state;
        rig.start();
        for (const Press& p : c.presses) postRecorderKey(p.down, p.time);
        EXPECT_EQ(rig.dictation.toggles, c.toggles) << c.name;
        EXPECT_EQ(rig.dictation.visible, c.visibleAfter) << c.name;
    }
}

// The same notifications as the commands and the desktop's shortcuts service deliver
// them under load: late, out of order, stamped by two processes, repeated while held.
// The cooldown and the pairing of a press with its release follow the stamps alone.
TEST(HotkeyLogic, RecorderKeysLateOutOfOrderAndRepeated) {
    struct Step {
        bool down;
        double time;
        int arrivesAfterMs = 0;  // a delivery this much later than the step before
    };
    struct Row {
        const char* name;
        std::vector<Step> steps;  // in the order they arrive
        int toggles;
        bool visibleAfter;
    };
    const Row rows[] = {
        {"release stamped just before its press and arriving first: a tap, the next press counts",
         {{false, 9.97}, {true, 10.0}, {true, 11.0}},
         2,
         false},
        {"a press 0.6 s after the last by its stamp counts, however soon it arrives",
         {{true, 10.0}, {false, 10.1}, {true, 10.6}, {false, 10.7}},
         2,
         false},
        {"a press 0.6 s after the last whose release came first counts",
         {{true, 10.0}, {false, 10.1}, {false, 10.7}, {true, 10.6}},
         2,
         false},
        {"a press 0.3 s after the last by its stamp is refused whole, however late it arrives",
         {{true, 10.0}, {false, 10.1}, {true, 10.3, 600}, {false, 10.4}, {true, 11.0}, {false, 11.1}},
         2,
         false},
        {"two quick taps, the second's release first: the second refused, the key up again",
         {{true, 10.0}, {false, 10.1}, {false, 10.3}, {true, 10.25}, {true, 11.0}, {false, 11.05}},
         2,
         false},
        {"repeated presses while held (the desktop's key repeat) are one hold",
         {{true, 10.0}, {true, 10.6}, {true, 11.2}, {true, 11.8}, {false, 12.0}},
         2,
         false},
        {"repeated presses within a tap are one tap",
         {{true, 10.0}, {true, 10.03}, {true, 10.06}, {false, 10.2}},
         1,
         true},
        {"a press stamped on another source's clock is not taken for one within the cooldown",
         {{true, 1000.0}, {false, 1000.1}, {true, 5.0}, {false, 5.1}},
         2,
         false},
    };
    for (const Row& row : rows) {
        Fixture rig;
        rig.start();
        for (const Step& step : row.steps) {
            if (step.arrivesAfterMs) spin(step.arrivesAfterMs);
            postRecorderKey(step.down, step.time);
        }
        EXPECT_EQ(rig.dictation.toggles, row.toggles) << row.name;
        EXPECT_EQ(rig.dictation.visible, row.visibleAfter) << row.name;
    }
}

// Desktops that stamp every key event 0 (Plasma 5.27's shortcuts portal) or with a time
// going backwards: tap, hold and cooldown follow our time of receipt, at every press.
TEST(HotkeyLogic, KeysWithoutAUsableTimeAreJudgedByTheirReceipt) {
    struct Step {
        bool down;
        double stamp;     // what the source says (0: nothing usable)
        double received;  // our clock when it arrives
    };
    struct Row {
        const char* name;
        std::vector<Step> steps;
        int toggles;
        bool visibleAfter;
    };
    const Row rows[] = {
        {"stamped 0: tap, hold, tap, hold each do their part",
         {{true, 0, 10.0},
          {false, 0, 10.1},  // tap: hands-free
          {true, 0, 11.0},   // stops it
          {false, 0, 11.05},
          {true, 0, 12.0},
          {false, 0, 13.0},  // hold: stops on release
          {true, 0, 14.0},
          {false, 0, 14.1},
          {true, 0, 15.0},
          {false, 0, 15.2}},
         6,
         false},
        {"stamped 0: a second press 0.2 s after the first is within the cooldown",
         {{true, 0, 10.0}, {false, 0, 10.1}, {true, 0, 10.2}, {false, 0, 10.3}},
         1,
         true},
        {"stamped 0: a press held 0.7 s is a hold", {{true, 0, 10.0}, {false, 0, 10.7}}, 2, false},
    };
    for (const Row& row : rows) {
        double now = 0;
        Fixture rig;
        rig.clock = [&now] { return now; };
        rig.start();
        for (const Step& step : row.steps) {
            now = step.received;
            postRecorderKey(step.down, step.stamp);
        }
        EXPECT_EQ(rig.dictation.toggles, row.toggles) << row.name;
        EXPECT_EQ(rig.dictation.visible, row.visibleAfter) << row.name;
    }
}

// The desktop's shortcuts service: its stamps where they go forward, else our receipt
// carried on from the last event, so a press and its release share one clock.
TEST(HotkeyLogic, PortalKeyTimesFromStampsOrReceipt) {
    struct Event {
        qulonglong stampMs;
        double received;
        double time;  // what judges it
    };
    struct Row {
        const char* name;
        std::vector<Event> events;
    };
    const Row rows[] = {
        {"stamps going forward are the desktop's time", {{10000, 500.0, 10.0}, {10100, 500.9, 10.1}}},
        {"every stamp 0: the receipt", {{0, 500.0, 500.0}, {0, 500.7, 500.7}, {0, 502.0, 502.0}}},
        {"a release stamped 0 after a stamped press: the press's time plus the gap between receipts",
         {{10000, 500.0, 10.0}, {0, 500.6, 10.6}}},
        {"a stamp going backwards: the last time plus the gap between receipts",
         {{10000, 500.0, 10.0}, {9000, 500.2, 10.2}, {9500, 500.3, 10.3}, {10400, 500.4, 10.4}}},
    };
    for (const Row& row : rows) {
        GlobalShortcutsPortal portal;
        for (const Event& e : row.events)
            EXPECT_NEAR(portal.keyTime(e.stampMs, e.received), e.time, 1e-9) << row.name << " at " << e.received;
    }
}

TEST(HotkeyLogic, SettingsAndConfiguration) {
    Fixture rig;
    rig.defaults.set(QStringLiteral("selectedHotkey1"), QStringLiteral("leftCommand"));  // names no case
    rig.shortcuts.setShortcut(HotkeyManager::kToggleShortcut2, Shortcut{Qt::Key_K, Qt::ControlModifier});
    rig.start();
    HotkeyManager& m = *rig.manager;
    EXPECT_EQ(m.selectedHotkey1(), Option::rightCommand);
    EXPECT_EQ(m.selectedHotkey2(), Option::none);
    EXPECT_TRUE(m.isHotkeyConfigured());

    m.setSelectedHotkey1(Option::custom);
    EXPECT_FALSE(m.isHotkeyConfigured()) << "slot 1 custom without a recorded shortcut";
    EXPECT_EQ(rig.defaults.stringValue(QStringLiteral("selectedHotkey1")), QStringLiteral("custom"));
    m.setSelectedHotkey2(Option::none);
    EXPECT_FALSE(rig.shortcuts.hasShortcut(HotkeyManager::kToggleShortcut2)) << "slot 2 none clears its shortcut";

    rig.shortcuts.setShortcut(HotkeyManager::kToggleShortcut1,
                              Shortcut{Qt::Key_J, Qt::ControlModifier | Qt::AltModifier});
    m.setSelectedHotkey1(Option::rightOption);
    EXPECT_TRUE(rig.shortcuts.hasShortcut(HotkeyManager::kToggleShortcut1)) << "slot 1 keeps its recorded shortcut";

    EXPECT_FALSE(HotkeyManager::isAvailable(Option::fn));
    EXPECT_EQ(HotkeyManager::fromRawValue(QStringLiteral("rightShift")), Option::rightShift);
    EXPECT_EQ(Shortcut::fromString(QStringLiteral("Ctrl+Alt+K")),
              (Shortcut{Qt::Key_K, Qt::ControlModifier | Qt::AltModifier}));
    EXPECT_FALSE(Shortcut::fromString(QStringLiteral("garbage+++")).has_value());
}
