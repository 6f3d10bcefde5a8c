// The Audio Input page against the rig's PulseAudio server and its two microphones.
#include "ui/settings/audio_input_settings_view.h"

#include "platform/defaults/user_defaults.h"
#include "platform/pulse/pulse_devices.h"
#include "support/test_services.h"
#include "support/rigs.h"
#include "support/layout_checks.h"
#include "support/screenshots.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillsong;
using namespace quillsong::audio;
using namespace quillsong::test;

namespace {

class AudioInputPage : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(requireRig(Rig::Pulse));
        ASSERT_TRUE(QTest::qWaitFor([&] { return manager().availableDevices().size() >= 2; }, 5000))
            << "the rig's microphones are not listed";
        view = std::make_unique<AudioInputSettingsView>(manager());
        showAtMainWindowPlace(view.get());
    }
    static AudioDeviceManager& manager() { return testAudio().devices(); }
    const AudioDeviceEntry& device(const QString& uid) const {
        for (const AudioDeviceEntry& d : manager().availableDevices())
            if (d.uid == uid) return d;
        static AudioDeviceEntry none;
        ADD_FAILURE() << "no device " << uid.toStdString();
        return none;
    }
    // Presses a card and waits for the page to be drawn anew.
    void press(QAbstractButton* button) {
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::qWait(50);
    }
    InputModeCard* modeCard(AudioInputMode mode) const {
        for (InputModeCard* c : view->modeCards())
            if (c->mode() == mode) return c;
        return nullptr;
    }
    static QStringList names(const QList<DevicePriorityCard*>& cards) {
        QStringList out;
        for (DevicePriorityCard* c : cards) out << c->property("deviceUid").toString();
        return out;
    }

    std::unique_ptr<AudioInputSettingsView> view;
};

}  // namespace

TEST_F(AudioInputPage, SystemDefaultAndCustomDeviceChoicePersist) {
    ASSERT_EQ(view->modeCards().size(), 3);
    EXPECT_TRUE(modeCard(AudioInputMode::systemDefault)->isChecked());
    const QString defaultName = device(sineSourceName()).name;
    EXPECT_TRUE(view->modeSectionTexts().contains("Current Device"));
    EXPECT_TRUE(view->modeSectionTexts().contains(defaultName));
    EXPECT_TRUE(view->modeSectionTexts().contains("Active"));
    // Every card on its card background, every text whole, at the window's first size.
    EXPECT_TRUE(qobject_cast<CardBackground*>(view->findChild<QWidget*>(QStringLiteral("currentDeviceCard"))));
    EXPECT_TRUE(showsEveryTextWhole(view.get()));
    saveScreenshot(view.get(), QStringLiteral("audio-input-page"));

    press(modeCard(AudioInputMode::custom));
    EXPECT_EQ(manager().inputMode(), AudioInputMode::custom);
    EXPECT_EQ(UserDefaults::standard().stringValue("audioInputMode"), "Custom Device");
    EXPECT_TRUE(modeCard(AudioInputMode::custom)->isChecked());
    ASSERT_EQ(view->deviceCards().size(), manager().availableDevices().size());
    EXPECT_TRUE(showsEveryTextWhole(view.get()));
    saveScreenshot(view.get(), QStringLiteral("audio-input-custom"));

    const QString pipe = pipeSourceName();
    DeviceSelectionCard* pipeCard = nullptr;
    for (DeviceSelectionCard* c : view->deviceCards())
        if (c->property("deviceUid") == pipe) pipeCard = c;
    ASSERT_TRUE(pipeCard);
    press(pipeCard);
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager().selectedDeviceID() == device(pipe).id; }, 2000));
    QTest::qWait(50);
    EXPECT_EQ(UserDefaults::standard().stringValue("selectedAudioDeviceUID"), pipe);
    EXPECT_EQ(manager().getCurrentDevice(), device(pipe).id);
    int selected = 0;
    for (DeviceSelectionCard* c : view->deviceCards()) {
        const bool isPipe = c->property("deviceUid") == pipe;
        EXPECT_EQ(c->isChecked(), isPipe);
        EXPECT_EQ(c->isActive(), isPipe);
        selected += c->isChecked();
    }
    EXPECT_EQ(selected, 1);
}

TEST_F(AudioInputPage, PriorityListAddMoveRemoveAndUnplugged) {
    manager().updatePriorities({});
    press(modeCard(AudioInputMode::prioritized));
    EXPECT_TRUE(view->modeSectionTexts().contains("No prioritized devices"));
    const QString sine = sineSourceName(), pipe = pipeSourceName();

    auto addFromLowerList = [&](const QString& uid) {
        for (DevicePriorityCard* c : view->otherDeviceCards())
            if (c->property("deviceUid") == uid) return press(c->toggleButton());
        ADD_FAILURE() << "not in the lower list: " << uid.toStdString();
    };
    addFromLowerList(pipe);
    addFromLowerList(sine);
    ASSERT_EQ(names(view->priorityCards()), (QStringList{pipe, sine}));
    EXPECT_TRUE(showsEveryTextWhole(view.get()));
    saveScreenshot(view.get(), QStringLiteral("audio-input-prioritized"));
    QList<DevicePriorityCard*> listed = view->priorityCards();
    EXPECT_EQ(listed[0]->positionText(), "1");
    EXPECT_EQ(listed[1]->positionText(), "2");
    EXPECT_FALSE(listed[0]->upButton()->isEnabled());
    EXPECT_TRUE(listed[0]->downButton()->isEnabled());
    EXPECT_FALSE(listed[1]->downButton()->isEnabled());
    EXPECT_EQ(listed[0]->badgeText(), "Active");  // the first connected entry records

    press(listed[0]->downButton());
    ASSERT_EQ(names(view->priorityCards()), (QStringList{sine, pipe}));
    const auto stored = AudioDeviceManager::decodePrioritizedDevices(
        UserDefaults::standard().dataValue("prioritizedDevices").value_or(QByteArray()));
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 2);
    EXPECT_EQ((*stored)[0].id, sine);
    EXPECT_EQ((*stored)[0].priority, 0);

    // A listed device that is gone keeps its place, greyed, marked and still movable.
    QList<PrioritizedDevice> withGone = manager().prioritizedDevices();
    withGone.insert(1, PrioritizedDevice{"gone.mic", "Unplugged Mic", 1});
    for (int i = 0; i < withGone.size(); ++i) withGone[i].priority = i;
    manager().updatePriorities(withGone);
    QTest::qWait(50);
    listed = view->priorityCards();
    ASSERT_EQ(listed.size(), 3);
    EXPECT_EQ(listed[1]->fields().name, "Unplugged Mic");
    EXPECT_EQ(listed[1]->positionText(), "2");
    EXPECT_EQ(listed[1]->badgeText(), "Unavailable");
    EXPECT_TRUE(listed[1]->upButton()->isEnabled());
    EXPECT_TRUE(view->modeSectionTexts().contains("No additional devices available"));

    press(listed[1]->toggleButton());  // remove the middle one: the others are 1 and 2
    listed = view->priorityCards();
    ASSERT_EQ(names(listed), (QStringList{sine, pipe}));
    EXPECT_EQ(listed[1]->positionText(), "2");
    press(listed[1]->toggleButton());
    EXPECT_EQ(names(view->otherDeviceCards()), QStringList{pipe});
    EXPECT_EQ(view->otherDeviceCards()[0]->positionText(), "-");
}
