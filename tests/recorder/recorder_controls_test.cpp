// The preset and Power Mode buttons: icons and their fallbacks, clicks, the popovers
// opened by hovering and closed 0.25 s after the pointer left, and the preset list.
#include "recorder/mini_recorder.h"
#include "recorder/recorder_controls.h"
#include "recorder/recorder_popovers.h"
#include "recorder_fakes.h"
#include "ui/common/preset_icon_view.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QTest>

using namespace quillsong;
using namespace quillsong::test;

TEST(PresetIcon, KindAndSourceFallBackInOrder) {
    struct Case {
        QString icon;
        PresetIconKind kind;
        IconSource source;
    } cases[] = {
        {QStringLiteral("asset:QuillsongIcon"), PresetIconKind::asset, IconSource::assetImage},
        {QStringLiteral("asset:"), PresetIconKind::asset, IconSource::nothing},
        {QStringLiteral("asset:NoSuchImage"), PresetIconKind::asset, IconSource::nothing},
        {QStringLiteral("✨"), PresetIconKind::emoji, IconSource::builtInSymbol},  // drawn by us
        {QStringLiteral("🚀 go"), PresetIconKind::emoji, IconSource::emojiText},
        {QStringLiteral("🇫🇷"), PresetIconKind::emoji, IconSource::emojiText},
        {QStringLiteral("⏰"), PresetIconKind::emoji, IconSource::emojiText},  // U+23F0
        {QStringLiteral("⌚"), PresetIconKind::symbol, IconSource::nothing},   // U+231A, below U+238D
        {QStringLiteral("7"), PresetIconKind::symbol, IconSource::nothing},
        {QStringLiteral("#"), PresetIconKind::symbol, IconSource::nothing},
        {QStringLiteral("©"), PresetIconKind::symbol, IconSource::nothing},
        {QStringLiteral("sparkles"), PresetIconKind::symbol, IconSource::builtInSymbol},
        {QStringLiteral("checkmark.seal.fill"), PresetIconKind::symbol, IconSource::builtInSymbol},
        {QStringLiteral("no.such.symbol"), PresetIconKind::symbol, IconSource::nothing},
        {QString(), PresetIconKind::symbol, IconSource::nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.icon.toStdString());
        EXPECT_EQ(presetIconKind(c.icon), c.kind);
        EXPECT_EQ(presetIconSource(c.icon), c.source);
    }
}

TEST(RecorderButtons, IconsFallBackToDefaultPresetThenSymbol) {
    FakeRecorderController controller;
    RecorderPreset defaultPreset = preset(QStringLiteral("Default"), QStringLiteral("⏰"));
    defaultPreset.id = kDefaultPresetId;
    const RecorderPreset mail = preset(QStringLiteral("Mail"), QStringLiteral("🚀"));
    controller.presets = {mail, defaultPreset};

    controller.selectedId = mail.id;
    EXPECT_EQ(promptButtonIcon(controller), QStringLiteral("🚀"));
    controller.selectedId = QUuid::createUuid();  // names no stored preset
    EXPECT_EQ(promptButtonIcon(controller), QStringLiteral("⏰"));
    controller.selectedId.reset();
    EXPECT_EQ(promptButtonIcon(controller), QStringLiteral("⏰"));
    controller.presets = {mail};  // the default preset was deleted
    EXPECT_EQ(promptButtonIcon(controller), QStringLiteral("checkmark.seal.fill"));

    EXPECT_EQ(powerModeButtonIcon(controller), QStringLiteral("✨"));
    controller.modes = {{QStringLiteral("a"), QStringLiteral("Work"), QString()},
                        {QStringLiteral("b"), QStringLiteral("Chat"), QStringLiteral("💬")}};
    controller.activeModeId = QStringLiteral("a");
    EXPECT_EQ(powerModeButtonIcon(controller), QStringLiteral("asset:QuillsongIcon"));
    controller.activeModeId = QStringLiteral("b");
    EXPECT_EQ(powerModeButtonIcon(controller), QStringLiteral("💬"));

    RecorderToggleButton on(true, QStringLiteral("sparkles"), Qt::blue, false);
    RecorderToggleButton off(false, QStringLiteral("sparkles"), Qt::blue, false);
    RecorderToggleButton disabled(true, QStringLiteral("sparkles"), Qt::blue, true);
    EXPECT_DOUBLE_EQ(on.foregroundOpacity(), 1.0);
    EXPECT_DOUBLE_EQ(off.foregroundOpacity(), 0.6);
    EXPECT_DOUBLE_EQ(disabled.foregroundOpacity(), 0.3);
}

namespace {

struct Recorder {
    FakeRecorderController controller;
    FakeClock clock;
    MiniWindowManager manager{&controller, clock};
    MiniRecorderView* view = nullptr;
    RecorderPromptButton* prompt = nullptr;
    RecorderPowerModeButton* power = nullptr;

    Recorder() {
        controller.presets = {preset(QStringLiteral("Default"), QStringLiteral("sparkles"))};
        manager.show();
        view = manager.panel()->findChild<MiniRecorderView*>();
        prompt = view->findChild<RecorderPromptButton*>();
        power = view->findChild<RecorderPowerModeButton*>();
    }
    ActivePopoverState state() { return view->activePopover().value(); }
};

}  // namespace

TEST(RecorderPopovers, HoverOpensAndLeavingBothClosesAfterAQuarterSecond) {
    Recorder r;
    ASSERT_TRUE(r.prompt && r.power);

    // Resting on the button opens its popover, also while enhancement is off.
    hoverEnter(r.prompt);
    EXPECT_EQ(r.state(), ActivePopoverState::enhancement);
    QWidget* popover = r.prompt->popover();
    ASSERT_NE(popover, nullptr);
    EXPECT_TRUE(popover->isVisible());
    EXPECT_TRUE(popover->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_NE(popover->windowFlags() & Qt::WindowType_Mask, Qt::Popup);
    EXPECT_NE(popover->findChild<EnhancementPromptPopover*>(), nullptr);

    // Button to popover within 0.25 s: stays open.
    hoverLeave(r.prompt);
    r.clock.advance(200);
    hoverEnter(popover);
    r.clock.advance(1000);
    EXPECT_EQ(r.state(), ActivePopoverState::enhancement);

    // Leaving both closes it 0.25 s later, not earlier.
    hoverLeave(popover);
    r.clock.advance(249);
    EXPECT_EQ(r.state(), ActivePopoverState::enhancement);
    r.clock.advance(1);
    EXPECT_EQ(r.state(), ActivePopoverState::none);
    EXPECT_EQ(r.prompt->popover(), nullptr);

    // Straight to the other button: switches at once; the pending close finds `power`.
    hoverEnter(r.prompt);
    hoverLeave(r.prompt);
    hoverEnter(r.power);
    EXPECT_EQ(r.state(), ActivePopoverState::power);
    EXPECT_EQ(r.prompt->popover(), nullptr);
    ASSERT_NE(r.power->popover(), nullptr);
    EXPECT_NE(r.power->popover()->findChild<PowerModePopover*>(), nullptr);
    r.clock.advance(500);
    EXPECT_EQ(r.state(), ActivePopoverState::power);
}

TEST(RecorderPopovers, ClicksToggleEnhancementAndPopovers) {
    Recorder r;
    // Enhancement off: a click turns it on and opens nothing.
    QTest::mouseClick(r.prompt->button(), Qt::LeftButton);
    EXPECT_TRUE(r.controller.enhancementEnabled);
    EXPECT_DOUBLE_EQ(r.prompt->button()->foregroundOpacity(), 1.0);
    EXPECT_EQ(r.state(), ActivePopoverState::none);
    // On: clicks open and close the popover; a click on the other button switches.
    QTest::mouseClick(r.prompt->button(), Qt::LeftButton);
    EXPECT_EQ(r.state(), ActivePopoverState::enhancement);
    QTest::mouseClick(r.power->button(), Qt::LeftButton);
    EXPECT_EQ(r.state(), ActivePopoverState::power);
    QTest::mouseClick(r.power->button(), Qt::LeftButton);
    EXPECT_EQ(r.state(), ActivePopoverState::none);
}

TEST(EnhancementPopover, ListsFavouritesAndFollowsTheSelection) {
    FakeRecorderController controller;
    const RecorderPreset fav =
        preset(QStringLiteral("Email"), QStringLiteral("🚀"), true, false, QStringLiteral("<i>Formal</i> mail"));
    const RecorderPreset hiddenFav = preset(QStringLiteral("Hidden fav"), QStringLiteral("sparkles"), true, true);
    const RecorderPreset hidden = preset(QStringLiteral("Hidden"), QStringLiteral("sparkles"), false, true);
    controller.presets = {fav, hiddenFav, hidden};

    auto rowsOf = [](QWidget* popover) {
        QStringList names;
        for (auto* row : popover->findChildren<EnhancementPromptRow*>())
            if (!row->isHidden()) names << row->prompt().name;
        return names;
    };
    auto flush = [] { flushDeletes(); };

    {
        EnhancementPromptPopover popover(&controller);
        EXPECT_EQ(rowsOf(&popover), (QStringList{"Email", "Email", "Hidden fav", "Hidden"}));
        EXPECT_NE(popover.findChild<QLabel*>(QStringLiteral("favoritesHeading")), nullptr);
        EXPECT_FALSE(popover.findChild<QCheckBox*>()->isChecked());
        for (auto* row : popover.findChildren<EnhancementPromptRow*>()) EXPECT_TRUE(row->isDisabled());

        // A dimmed row is still pressable: it turns processing on and selects itself.
        auto* hiddenRow = popover.findChildren<EnhancementPromptRow*>().at(3);
        QTest::mouseClick(hiddenRow, Qt::LeftButton);
        flush();
        EXPECT_TRUE(controller.enhancementEnabled);
        EXPECT_EQ(controller.selectedId, hidden.id);
        EXPECT_TRUE(popover.findChild<QCheckBox*>()->isChecked());
        EXPECT_EQ(popover.selectedPrompt()->id, hidden.id);

        // A selection made elsewhere moves the highlight; both copies of a favourite light up.
        controller.selectPreset(fav);
        flush();
        int selected = 0;
        for (auto* row : popover.findChildren<EnhancementPromptRow*>()) {
            if (row->isHidden()) continue;
            EXPECT_FALSE(row->isDisabled());
            if (row->isSelected()) {
                ++selected;
                EXPECT_EQ(row->prompt().id, fav.id);
            }
        }
        EXPECT_EQ(selected, 2);
        EXPECT_EQ(popover.width(), 240);
        EXPECT_LE(popover.sizeHint().height(), 400);
    }
    controller.presets = {hidden};
    EnhancementPromptPopover plain(&controller);
    EXPECT_EQ(plain.findChild<QLabel*>(QStringLiteral("favoritesHeading")), nullptr);
    EXPECT_EQ(plain.findChild<QWidget*>(QStringLiteral("favoritesDivider")), nullptr);

    // Many presets scroll within 400 px.
    for (int i = 0; i < 60; ++i) controller.presets << preset(QStringLiteral("P%1").arg(i), QStringLiteral("sparkles"));
    EnhancementPromptPopover tall(&controller);
    EXPECT_LE(tall.sizeHint().height(), 400);
}

TEST(PowerModePopover, PickingARowActivatesTheMode) {
    FakeRecorderController controller;
    controller.modes = {{QStringLiteral("a"), QStringLiteral("Work"), QStringLiteral("💼")},
                        {QStringLiteral("b"), QStringLiteral("<b>Chat</b>"), QString()}};
    PowerModePopover popover(&controller);
    EXPECT_EQ(popover.findChild<QLabel*>(QStringLiteral("powerModeTitle"))->text(), QStringLiteral("Select Mode"));
    auto rows = popover.findChildren<PowerModeRow*>();
    ASSERT_EQ(rows.size(), 2);
    QTest::mouseClick(rows.at(1), Qt::LeftButton);
    flushDeletes();
    EXPECT_EQ(controller.activated, QStringList{QStringLiteral("b")});
    EXPECT_EQ(controller.activePowerMode()->id, QStringLiteral("b"));
}
