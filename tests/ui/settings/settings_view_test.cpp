#include "model/settings/settings_keys.h"
#include "ui/settings/expandable_settings_row.h"
#include "ui/settings/settings_view.h"
#include "support/screenshots.h"
#include "engines/vad_model_manager.h"
#include "ui/settings/settings_widgets.h"

#include "audio/media_controller.h"
#include "platform/x11/x11_input_monitor.h"
#include "settings_fixture.h"
#include "support/test_services.h"
#include "support/rigs.h"
#include "support/loopback_http.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QToolButton>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <gtest/gtest.h>

using namespace quillsong;
using namespace quillsong::test;
using Option = HotkeyManager::HotkeyOption;

namespace {

class SettingsPage : public ::testing::Test {
protected:
    void build(X11InputMonitor* monitor = nullptr) {
        // A second build: the old view and manager go before the shortcuts they use.
        view.reset();
        hotkeys.reset();
        shortcuts = std::make_unique<KeyboardShortcuts>(defaults, monitor);
        HotkeyEnvironment env;
        env.defaults = &defaults;
        env.monitor = monitor;
        env.shortcuts = shortcuts.get();
        hotkeys = std::make_unique<HotkeyManager>(dictation, env);
        SettingsServices s;
        s.defaults = &defaults;
        s.audio = &testAudio();
        s.hotkeys = hotkeys.get();
        s.shortcuts = shortcuts.get();
        s.quit = [this] { ++quits; };
        s.vad = vad;
        view = std::make_unique<SettingsView>(s);
        view->resize(700, 900);
        view->show();
    }
    QCheckBox* toggle(const QString& text) const {
        for (QCheckBox* box : view->findChildren<QCheckBox*>())
            if (box->text() == text) return box;
        ADD_FAILURE() << "no toggle " << text.toStdString();
        return nullptr;
    }
    void choose(QComboBox* picker, Option option) {
        const int index = picker->findData(int(option));
        picker->setCurrentIndex(index);
        Q_EMIT picker->activated(index);
    }
    QPushButton* alertButton(const QString& text) const {
        QMessageBox* alert = view->openAlert();
        if (!alert) return nullptr;
        for (QAbstractButton* b : alert->buttons())
            if (b->text() == text) return static_cast<QPushButton*>(b);
        return nullptr;
    }

    UserDefaults& defaults = UserDefaults::standard();
    CountingDictation dictation;
    std::unique_ptr<KeyboardShortcuts> shortcuts;
    std::unique_ptr<HotkeyManager> hotkeys;
    std::unique_ptr<SettingsView> view;
    int quits = 0;
    VADModelManager* vad = nullptr;
};

}  // namespace

TEST_F(SettingsPage, HotkeySlotsShowAddAndRemove) {
    build();
    QComboBox* one = view->hotkeyPicker(1);
    // First run: Right Super, no second hotkey, the add button offered; fn listed but not choosable.
    EXPECT_EQ(one->currentText(), HotkeyManager::displayName(Option::rightCommand));
    EXPECT_EQ(one->count(), 9);
    auto* model = qobject_cast<QStandardItemModel*>(one->model());
    EXPECT_FALSE(model->item(one->findData(int(Option::fn)))->isEnabled());
    EXPECT_TRUE(view->hotkey2Row()->isHidden());
    EXPECT_TRUE(view->addSecondHotkeyButton()->isVisible());

    // Also when hotkey 1 already is Right Alt, the second one starts as Right Alt.
    choose(one, Option::rightOption);
    QTest::mouseClick(view->addSecondHotkeyButton(), Qt::LeftButton);
    EXPECT_TRUE(view->hotkey2Row()->isVisible());
    EXPECT_EQ(view->hotkeyPicker(2)->currentText(), HotkeyManager::displayName(Option::rightOption));
    EXPECT_EQ(defaults.stringValue("selectedHotkey2"), "rightOption");
    EXPECT_TRUE(view->addSecondHotkeyButton()->isHidden());

    // Hotkey 1 none with hotkey 2 set: row 2 stays, no add button.
    choose(one, Option::none);
    EXPECT_EQ(defaults.stringValue("selectedHotkey1"), "none");
    EXPECT_TRUE(view->hotkey2Row()->isVisible());
    EXPECT_TRUE(view->addSecondHotkeyButton()->isHidden());

    QTest::mouseClick(view->findChild<QPushButton*>("removeHotkey2"), Qt::LeftButton);
    EXPECT_EQ(hotkeys->selectedHotkey2(), Option::none);
    EXPECT_TRUE(view->hotkey2Row()->isHidden());
    EXPECT_TRUE(view->addSecondHotkeyButton()->isHidden());  // both none
    choose(one, Option::leftControl);
    EXPECT_TRUE(view->addSecondHotkeyButton()->isVisible());
}

TEST_F(SettingsPage, CustomHotkeyRecordsWhatTheManagerGrabs) {
    ASSERT_TRUE(requireRig(Rig::X11));
    lockDisplay();
    X11InputMonitor monitor;
    ASSERT_TRUE(monitor.isAvailable()) << monitor.unavailableReason().toStdString();
    build(&monitor);
    ShortcutRecorder* recorder = view->customRecorder(1);
    EXPECT_TRUE(recorder->isHidden());
    choose(view->hotkeyPicker(1), Option::custom);
    ASSERT_TRUE(recorder->isVisible());
    EXPECT_FALSE(shortcuts->isGrabbed(HotkeyManager::kToggleShortcut1));

    recorder->setFocus();
    QTest::keyClick(recorder, Qt::Key_Space);  // keyboard starts recording
    ASSERT_TRUE(recorder->isRecording());
    QTest::keyClick(recorder, Qt::Key_K);  // no modifier: not taken
    EXPECT_TRUE(recorder->isRecording());
    QTest::keyClick(recorder, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(defaults.stringValue(settings::keyboardShortcut(HotkeyManager::kToggleShortcut1)), "Ctrl+Alt+K");
    EXPECT_TRUE(shortcuts->isGrabbed(HotkeyManager::kToggleShortcut1));

    // A lone modifier instead: the recorder goes and the combination is no longer taken.
    choose(view->hotkeyPicker(1), Option::rightShift);
    EXPECT_TRUE(recorder->isHidden());
    EXPECT_EQ(hotkeys->selectedHotkey1(), Option::rightShift);
    EXPECT_FALSE(shortcuts->isGrabbed(HotkeyManager::kToggleShortcut1));

    // Clearing the stored combination of a custom slot releases it as well.
    choose(view->hotkeyPicker(1), Option::custom);
    EXPECT_TRUE(shortcuts->isGrabbed(HotkeyManager::kToggleShortcut1));
    QTest::mouseClick(recorder->findChild<QToolButton*>("clearShortcut"), Qt::LeftButton);
    EXPECT_FALSE(shortcuts->hasShortcut(HotkeyManager::kToggleShortcut1));
    EXPECT_FALSE(shortcuts->isGrabbed(HotkeyManager::kToggleShortcut1));
}

TEST_F(SettingsPage, TogglesAndPickersWriteTheirKeys) {
    defaults.set("clipboardRestoreDelay", 1.5);
    build();
    struct Case {
        const char* label;
        const char* key;
    };
    for (const Case& c :
         {Case{"Voice Activity Detection (VAD)", "IsVADEnabled"},
          Case{"Prewarm model (Experimental)", "PrewarmModelOnWake"}, Case{"Remove filler words", "RemoveFillerWords"},
          Case{"Show Announcements", "enableAnnouncements"}, Case{"Auto-check Updates", "autoUpdateCheck"}}) {
        QCheckBox* box = toggle(QString::fromLatin1(c.label));
        ASSERT_TRUE(box);
        EXPECT_TRUE(box->isChecked()) << c.label;  // absent keys read as on
        box->click();
        EXPECT_EQ(defaults.object(c.key), QVariant(false)) << c.key;
        box->click();
        EXPECT_EQ(defaults.object(c.key), QVariant(true)) << c.key;
    }

    // Copy to Clipboard: the restore picker shows no entry for an unlisted delay and keeps it.
    ExpandableSettingsRow* copy = view->row("Copy to Clipboard");
    ASSERT_TRUE(copy);
    copy->toggle()->click();
    EXPECT_EQ(defaults.object("copyToClipboard"), QVariant(true));
    EXPECT_TRUE(copy->isPanelShown());
    auto* restore = view->findChild<QComboBox*>("restoreDelay");
    EXPECT_EQ(restore->currentIndex(), -1);
    EXPECT_EQ(defaults.doubleValue("clipboardRestoreDelay"), 1.5);
    restore->setCurrentIndex(0);
    Q_EMIT restore->activated(0);
    EXPECT_EQ(defaults.doubleValue("clipboardRestoreDelay"), 0.25);
    copy->toggle()->click();
    EXPECT_FALSE(copy->isPanelShown());
    EXPECT_EQ(defaults.doubleValue("clipboardRestoreDelay"), 0.25);

    // The two resume-delay pickers show the one stored value.
    QList<QComboBox*> resume;
    for (QComboBox* p : view->findChildren<QComboBox*>("delayPicker"))
        if (p->accessibleName() == "Resume Delay") resume.append(p);
    ASSERT_EQ(resume.size(), 2);
    resume[0]->setCurrentIndex(3);
    Q_EMIT resume[0]->activated(3);
    EXPECT_EQ(testAudio().media().audioResumptionDelay(), 3.0);
    EXPECT_EQ(resume[1]->currentText(), "3s");

    // Recorder style without a controller goes to the stored key.
    QTest::mouseClick(view->findChild<QPushButton*>("recorderStyle_notch"), Qt::LeftButton);
    EXPECT_EQ(defaults.stringValue("RecorderType"), "notch");
}

TEST_F(SettingsPage, MiddleClickDelayRefusesNegativeValues) {
    build();
    ExpandableSettingsRow* middle = view->row("Middle-Click Recording");
    middle->toggle()->click();
    EXPECT_TRUE(hotkeys->isMiddleClickToggleEnabled());
    EXPECT_EQ(defaults.object("isMiddleClickToggleEnabled"), QVariant(true));
    ASSERT_TRUE(middle->isPanelShown());
    QLineEdit* field = view->activationDelayField();
    for (const auto& [typed, stored] :
         {std::pair{"350", 350}, std::pair{"-5", 350}, std::pair{"abc", 350}, std::pair{"0", 0}}) {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, typed);
        Q_EMIT field->editingFinished();
        EXPECT_EQ(hotkeys->middleClickActivationDelay(), stored) << typed;
        EXPECT_EQ(defaults.integerValue("middleClickActivationDelay"), stored) << typed;
        EXPECT_EQ(field->text(), QString::number(stored)) << typed;
    }
}

TEST_F(SettingsPage, CustomCancelFollowsTheStoredShortcut) {
    build();
    view->hide();
    shortcuts->setShortcut("cancelRecorder", Shortcut{Qt::Key_Escape, Qt::ControlModifier});
    view->show();  // shown anew: the switch follows the stored shortcut and opens
    ExpandableSettingsRow* cancel = view->row("Custom Cancel Shortcut");
    EXPECT_TRUE(cancel->toggle()->isChecked());
    EXPECT_TRUE(cancel->isPanelShown());
    spin(ExpandableSettingsRow::toggleSettleMs + 50);
    cancel->toggle()->click();
    EXPECT_FALSE(shortcuts->hasShortcut("cancelRecorder"));
    EXPECT_FALSE(cancel->isExpanded());
}

TEST_F(SettingsPage, NoSyncSwitchAndTheOnboardingAlert) {
    defaults.set("isICloudSyncEnabled", false);
    build();
    // Nothing syncs on Linux: no switch claims it, and the stored value is left alone.
    EXPECT_FALSE(view->findChild<QCheckBox*>("iCloudSync"));
    for (QWidget* w : view->findChildren<QWidget*>()) {
        if (auto* box = qobject_cast<QAbstractButton*>(w)) {
            EXPECT_FALSE(box->text().contains("iCloud"));
        }
        if (auto* label = qobject_cast<QLabel*>(w)) {
            EXPECT_FALSE(label->text().contains("across devices"));
        }
    }
    EXPECT_EQ(defaults.object("isICloudSyncEnabled"), QVariant(false));

    defaults.set("hasCompletedOnboarding", true);
    QPushButton* reset = view->findChild<QPushButton*>("resetOnboarding");
    reset->click();
    alertButton("Cancel")->click();
    spin(10);
    EXPECT_EQ(defaults.object("hasCompletedOnboarding"), QVariant(true));
    reset->click();
    alertButton("Reset")->click();
    spin(10);
    EXPECT_EQ(defaults.object("hasCompletedOnboarding"), QVariant(false));
}

TEST(ExpandableSettingsRow, ToggleAndTapRules) {
    bool flag = false;
    ExpandableSettingsRow row(
        "Feature", [&] { return flag; }, [&](bool on) { flag = on; });
    row.show();
    EXPECT_FALSE(row.isPanelShown());
    row.tapHeader();  // off: nothing
    EXPECT_FALSE(row.isExpanded());
    row.setExpanded(true);  // the owner opens it while off: stays hidden
    EXPECT_FALSE(row.isPanelShown());
    row.setExpanded(false);

    row.toggle()->click();
    EXPECT_TRUE(flag);
    EXPECT_TRUE(row.isPanelShown());
    row.tapHeader();  // within the settle time: ignored
    EXPECT_TRUE(row.isExpanded());
    spin(ExpandableSettingsRow::toggleSettleMs + 50);
    QTest::mouseClick(row.chevron(), Qt::LeftButton);
    EXPECT_FALSE(row.isExpanded());
    EXPECT_FALSE(row.isPanelShown());

    flag = false;  // changed elsewhere
    row.sync();
    EXPECT_FALSE(row.toggle()->isChecked());
    flag = true;
    row.sync();
    EXPECT_TRUE(row.isPanelShown());
    row.toggle()->click();
    EXPECT_FALSE(flag);
    EXPECT_FALSE(row.isExpanded());
}

TEST(InfoTip, LinkOnlyWhenValid) {
    EXPECT_EQ(InfoTip("m", "https://example.org/docs/x").link(), "https://example.org/docs/x");
    EXPECT_EQ(InfoTip("m", "").link(), "");
    EXPECT_EQ(InfoTip("m", "not a url").link(), "");
}

// Voice-activity detection says when its model is missing, and a download that fails
// says why and offers another try.
TEST_F(SettingsPage, VadModelStateIsShown) {
    test::LoopbackHttpServer http;  // no such file: every request is answered 404
    UserDefaults::standard().set(QStringLiteral("VADModelDownloadURL"),
                                 http.url(QStringLiteral("/vad.bin")).toString());
    VADModelManager manager(defaults);
    manager.setResourceDirectories({});
    const QString models = QDir::homePath() + "/vad-models";
    manager.setModelsDirectory(models);
    vad = &manager;
    build();
    auto* row = view->findChild<QWidget*>("vadModelStatus");
    ASSERT_TRUE(row);
    auto* text = view->findChild<QLabel*>("vadModelStatusText");
    auto* download = view->findChild<QPushButton*>("vadDownloadButton");
    EXPECT_TRUE(row->isVisibleTo(view.get()));
    EXPECT_EQ(text->text(), "The VAD model is missing: silence is not filtered.");
    download->click();
    QTRY_COMPARE_WITH_TIMEOUT(manager.state(), VADModelManager::State::failed, 30000);
    EXPECT_TRUE(text->text().startsWith("The VAD model could not be downloaded (") &&
                text->text().contains("Not Found"))
        << text->text().toStdString();
    EXPECT_EQ(download->text(), "Try Again");
    saveScreenshot(row->parentWidget(), QStringLiteral("settings-transcription-vad-missing"));

    QDir().mkpath(models);
    QFile file(QDir(models).filePath(VADModelManager::modelFileName()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("model");
    file.close();
    build();
    EXPECT_FALSE(view->findChild<QWidget*>("vadModelStatus")->isVisibleTo(view.get()));
}
