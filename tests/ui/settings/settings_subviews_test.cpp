#include "model/settings/settings_keys.h"
#include "ui/settings/settings_subviews.h"

#include "shell/log_exporter.h"
#include "platform/defaults/user_defaults.h"
#include "platform/notifications/notification_center.h"
#include "settings_fixture.h"
#include "support/test_services.h"
#include "support/rigs.h"
#include "support/waits.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quillsong;
using namespace quillsong::test;
using SoundType = audio::CustomSoundManager::SoundType;

namespace {
QByteArray tone(double seconds) {
    QByteArray pcm(int(seconds * 16000) * 2, '\0');
    for (int i = 0; i < pcm.size() / 2; ++i) reinterpret_cast<qint16*>(pcm.data())[i] = qint16((i % 40) * 400 - 8000);
    return pcm;
}
}  // namespace

TEST(CustomSoundSettings, ChooseRefuseAndReset) {
    QTemporaryDir dir;
    const QString ok = dir.filePath("three seconds.wav"), tooLong = dir.filePath("long.wav"),
                  empty = dir.filePath("empty.wav");
    ASSERT_TRUE(writeWav(ok, tone(3.0)));
    ASSERT_TRUE(writeWav(tooLong, tone(3.2)));
    ASSERT_TRUE(writeWav(empty, {}));
    QString next;
    QStringList titles;
    CustomSoundSettingsView view(testAudio(), [&](QWidget*, const QString& title) {
        titles << title;
        return next;
    });
    view.show();
    EXPECT_EQ(view.currentSoundText(SoundType::start), "Default");
    EXPECT_TRUE(view.resetButton(SoundType::start)->isHidden());

    next = ok;
    view.chooseButton(SoundType::start)->click();
    view.chooseButton(SoundType::stop)->click();
    EXPECT_EQ(titles, (QStringList{"Choose Start Sound", "Choose Stop Sound"}));
    EXPECT_EQ(view.currentSoundText(SoundType::start), "CustomStartSound.wav");
    EXPECT_EQ(view.currentSoundText(SoundType::stop), "CustomStopSound.wav");
    EXPECT_TRUE(view.resetButton(SoundType::start)->isVisible());
    EXPECT_FALSE(view.errorAlert());

    struct Case {
        QString file;
        QString message;
    };
    for (const Case& c :
         {Case{tooLong,
               "Audio file is 3.2 seconds long. Please use an audio file that is 3 seconds or shorter "
               "for start and stop sounds."},
          Case{empty, "Invalid audio file format"}, Case{dir.filePath("missing.wav"), "Audio file not found"}}) {
        next = c.file;
        view.chooseButton(SoundType::start)->click();
        ASSERT_TRUE(view.errorAlert()) << c.file.toStdString();
        EXPECT_EQ(view.errorAlert()->windowTitle(), "Invalid Audio File");
        EXPECT_EQ(view.errorAlert()->text(), c.message);
        view.errorAlert()->buttons().first()->click();
        EXPECT_EQ(view.currentSoundText(SoundType::start), "CustomStartSound.wav");  // the earlier choice stays
    }
    next.clear();  // cancelled: nothing changes
    view.chooseButton(SoundType::start)->click();
    EXPECT_FALSE(view.errorAlert());

    view.resetButton(SoundType::start)->click();
    EXPECT_EQ(view.currentSoundText(SoundType::start), "Default");
    EXPECT_TRUE(view.resetButton(SoundType::start)->isHidden());
    EXPECT_EQ(view.currentSoundText(SoundType::stop), "CustomStopSound.wav");
    EXPECT_EQ(UserDefaults::standard().object("isUsingCustomStartSound"), QVariant(false));
    EXPECT_EQ(UserDefaults::standard().object("isUsingCustomStopSound"), QVariant(true));
}

TEST(DiagnosticsSettings, ExportShowsTheFileOrTheFailure) {
    QTemporaryDir downloads;
    QString downloadsDir = downloads.path();
    LogExporter::Environment env;
    env.systemReport = [] { return QStringLiteral("report"); };
    env.downloadsDir = [&] { return downloadsDir; };
    env.now = [] { return QDateTime::currentDateTimeUtc(); };
    LogExporter exporter(env);
    QStringList revealed;
    DiagnosticsSettingsView view(exporter, [&](const QString& path) { revealed << path; });
    view.show();
    EXPECT_TRUE(view.showButton()->isHidden());

    view.exportButton()->click();
    EXPECT_TRUE(view.isExportingLogs());
    EXPECT_FALSE(view.exportButton()->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.isExportingLogs(); }, kEventWaitMs));
    ASSERT_TRUE(view.exportedLogPath());
    EXPECT_TRUE(QFile::exists(*view.exportedLogPath()));
    EXPECT_TRUE(view.exportedLogPath()->startsWith(downloads.path()));
    ASSERT_TRUE(view.showButton()->isVisible());
    view.showButton()->click();
    EXPECT_EQ(revealed, QStringList{*view.exportedLogPath()});

    downloadsDir.clear();  // no downloads folder: the failure is shown and the old file forgotten
    view.exportButton()->click();
    EXPECT_TRUE(view.showButton()->isHidden());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.isExportingLogs(); }, kEventWaitMs));
    ASSERT_TRUE(view.errorAlert());
    EXPECT_EQ(view.errorAlert()->windowTitle(), "Export Failed");
    EXPECT_EQ(view.errorAlert()->text(), "Downloads directory unavailable");
    EXPECT_FALSE(view.exportedLogPath());
    EXPECT_TRUE(view.showButton()->isHidden());
    EXPECT_TRUE(view.exportButton()->isEnabled());
}

TEST(EnhancementShortcuts, SwitchFollowsAndWritesTheFlag) {
    UserDefaults& defaults = UserDefaults::standard();
    EnhancementShortcutsView view(defaults);
    int posts = 0;
    QObject context;
    NotificationCenter::defaultCenter().addObserver(Notifications::appSettingsDidChange, &context,
                                                    [&](const Notification&) { ++posts; });
    EXPECT_TRUE(view.toggle()->isChecked());  // absent: on
    view.toggle()->click();
    EXPECT_EQ(defaults.object(settings::isToggleEnhancementShortcutEnabled), QVariant(false));
    EXPECT_EQ(posts, 1);
    defaults.set(settings::isToggleEnhancementShortcutEnabled, true);
    EXPECT_TRUE(view.toggle()->isChecked());
    QStringList chips;
    for (QLabel* chip : view.findChildren<QLabel*>("keyChip")) chips << chip->text();
    EXPECT_EQ(chips, (QStringList{"Ctrl", "E", "Ctrl", "1 – 0"}));
}
