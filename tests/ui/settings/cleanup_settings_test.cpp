#include "ui/settings/cleanup_settings_view.h"
#include "support/waits.h"
#include "ui/settings/expandable_settings_row.h"

#include "platform/defaults/user_defaults.h"
#include "settings_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>

using namespace quillsong;
using namespace quillsong::test;

namespace {
QCoro::Task<void> pause(int ms) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}

QAbstractButton* button(QMessageBox* alert, const QString& text) {
    if (!alert) return nullptr;
    for (QAbstractButton* b : alert->buttons())
        if (b->text() == text) return b;
    return nullptr;
}
}  // namespace

TEST(CleanupSettings, Messages) {
    using View = AudioCleanupSettingsView;
    EXPECT_EQ(View::analysisMessage({}, 1), "No audio files found older than 1 day.");
    EXPECT_EQ(View::analysisMessage({}, 7), "No audio files found older than 7 days.");
    EXPECT_EQ(View::analysisMessage({3, 2'500'000, {}}, 7), "This will delete 3 audio files (2.5 MB).");
    EXPECT_EQ(View::resultMessage({3, 1}), "Deleted 3 files. Failed: 1.");
    EXPECT_EQ(View::resultMessage({3, 0}), "Deleted 3 audio files.");
}

TEST(CleanupSettings, RulesTimersAndManualRuns) {
    UserDefaults& defaults = UserDefaults::standard();
    defaults.set("IsAudioCleanupEnabled", true);
    int starts = 0, stops = 0, transcriptRuns = 0;
    AudioCleanupInfo found{2, 4000, QVariant(QStringList{"a", "b"})};
    QVariant deletedWith;
    RetentionCleanup cleanup;
    cleanup.cleanupOldTranscriptions = [&]() -> QCoro::Task<void> {
        ++transcriptRuns;
        co_return;
    };
    cleanup.analyzeOldAudioFiles = [&]() -> QCoro::Task<AudioCleanupInfo> {
        co_await pause(30);
        co_return found;
    };
    cleanup.deleteOldAudioFiles = [&](const AudioCleanupInfo& info) -> QCoro::Task<AudioCleanupResult> {
        deletedWith = info.transcriptions;
        co_await pause(30);
        co_return AudioCleanupResult{2, 0};
    };
    cleanup.startAudioCleanupTimer = [&] { ++starts; };
    cleanup.stopAudioCleanupTimer = [&] { ++stops; };
    AudioCleanupSettingsView view(defaults, cleanup);
    view.show();
    // Already on when shown: collapsed, no handler run.
    EXPECT_TRUE(view.audioRow()->isFeatureEnabled());
    EXPECT_FALSE(view.audioRow()->isPanelShown());
    EXPECT_EQ(starts + stops, 0);

    view.transcriptRow()->toggle()->click();
    EXPECT_EQ(defaults.object("IsTranscriptionCleanupEnabled"), QVariant(true));
    EXPECT_TRUE(view.audioRow()->isHidden());
    EXPECT_EQ(stops, 1);
    auto* deleteAfter = view.transcriptRow()->panel()->findChild<QComboBox*>();
    ASSERT_TRUE(deleteAfter);
    EXPECT_EQ(deleteAfter->currentText(), "1 day");  // absent: 1440 minutes
    Q_EMIT deleteAfter->activated(0);
    EXPECT_EQ(defaults.integerValue("TranscriptionRetentionMinutes"), 0);
    view.transcriptCleanupButton()->click();
    EXPECT_EQ(transcriptRuns, 1);
    ASSERT_TRUE(view.openAlert());
    EXPECT_EQ(view.openAlert()->text(), "Cleanup complete.");
    button(view.openAlert(), "OK")->click();

    view.transcriptRow()->toggle()->click();  // off with audio clean-up on: the timer restarts
    EXPECT_TRUE(view.audioRow()->isVisible());
    EXPECT_EQ(starts, 1);

    view.audioRow()->tapHeader();
    ASSERT_TRUE(view.audioRow()->isPanelShown());
    QPushButton* run = view.audioCleanupButton();
    run->click();
    EXPECT_EQ(run->text(), "Analyzing...");
    EXPECT_FALSE(run->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.openAlert() != nullptr; }, kEventWaitMs));
    EXPECT_EQ(view.openAlert()->windowTitle(), "Audio Cleanup");
    EXPECT_EQ(run->text(), "Run Cleanup Now");
    QAbstractButton* del = button(view.openAlert(), "Delete 2 Files");
    ASSERT_TRUE(del);
    del->click();
    EXPECT_FALSE(run->isEnabled());  // also during the deletion
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return view.openAlert() && view.openAlert()->windowTitle() == "Cleanup Complete"; }, kEventWaitMs));
    EXPECT_EQ(view.openAlert()->text(), "Deleted 2 audio files.");
    EXPECT_EQ(deletedWith, QVariant(QStringList{"a", "b"}));
    EXPECT_TRUE(run->isEnabled());

    found = {};  // nothing old enough: only Cancel
    button(view.openAlert(), "OK")->click();
    run->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.openAlert() && view.openAlert()->windowTitle() == "Audio Cleanup"; },
                                kEventWaitMs));
    EXPECT_EQ(view.openAlert()->buttons().size(), 1);
    EXPECT_EQ(view.openAlert()->text(), "No audio files found older than 7 days.");
}
