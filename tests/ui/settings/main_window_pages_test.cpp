// The pages in the running application's main window, on its own services.
#include "support/app_fixture.h"
#include "dictation/dictation_controller.h"
#include "ui/main/main_window.h"
#include "ui/settings/audio_input_settings_view.h"
#include "ui/settings/permissions_view.h"
#include "ui/settings/settings_view.h"
#include "support/rigs.h"
#include "support/waits.h"

#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

using namespace quillsong;
using namespace quillsong::test;

using MainWindowPages = AppFixture;

TEST_F(MainWindowPages, SettingsAudioInputAndPermissionsDriveTheAppsServices) {
    ASSERT_TRUE(requireRig(Rig::Pulse));
    defaults->set("hasCompletedOnboarding", true);
    QuillsongApp& quillsong = launch();
    quillsong.start();
    ContentView* content = quillsong.mainWindow()->contentView();
    ASSERT_TRUE(content);

    content->select(ViewType::settings);
    auto* settings = qobject_cast<SettingsView*>(content->currentPage());
    ASSERT_TRUE(settings);
    QComboBox* picker = settings->hotkeyPicker(1);
    const int index = picker->findData(int(HotkeyManager::HotkeyOption::rightControl));
    picker->setCurrentIndex(index);
    Q_EMIT picker->activated(index);
    EXPECT_EQ(quillsong.hotkeyManager().selectedHotkey1(), HotkeyManager::HotkeyOption::rightControl);
    EXPECT_EQ(defaults->stringValue("selectedHotkey1"), "rightControl");
    QTest::mouseClick(settings->findChild<QPushButton*>("recorderStyle_notch"), Qt::LeftButton);
    EXPECT_EQ(quillsong.dictationController().recorderType(), "notch");
    EXPECT_EQ(defaults->stringValue("RecorderType"), "notch");  // in the application's settings

    // The privacy section runs the application's retention services.
    auto* cleanup = settings->findChild<AudioCleanupSettingsView*>();
    ASSERT_TRUE(cleanup);
    ASSERT_TRUE(cleanup->transcriptCleanupButton() && cleanup->audioCleanupButton());
    cleanup->transcriptCleanupButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return cleanup->openAlert() != nullptr; }, kEventWaitMs));
    EXPECT_EQ(cleanup->openAlert()->text(), "Cleanup complete.");
    cleanup->openAlert()->buttons().first()->click();
    cleanup->audioCleanupButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return cleanup->openAlert() != nullptr; }, kEventWaitMs));
    EXPECT_EQ(cleanup->openAlert()->text(), "No audio files found older than 7 days.");

    content->select(ViewType::audioInput);
    EXPECT_TRUE(qobject_cast<AudioInputSettingsView*>(content->currentPage()));

    content->select(ViewType::permissions);
    auto* permissions = qobject_cast<PermissionsView*>(content->currentPage());
    ASSERT_TRUE(permissions);
    quillsong.hotkeyManager().setSelectedHotkey1(HotkeyManager::HotkeyOption::none);
    EXPECT_FALSE(permissions->card("Keyboard Shortcut")->isGranted());
    permissions->card("Keyboard Shortcut")->actionButton()->click();
    EXPECT_EQ(content->selectedView(), ViewType::settings);
}
