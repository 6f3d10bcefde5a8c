#include "support/screenshots.h"
#include "support/waits.h"
#include "ui/common/copy_save_buttons.h"
#include "ui/transcribe/transcription_result_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace quillsong::test {
namespace {

TEST(HistoryResultView, TabsOnlyWithAnEnhancedTextAndCopyTakesTheTabOnShow) {
    Transcription raw;
    raw.text = QStringLiteral("only raw");
    raw.audioDuration = 75.9;
    TranscriptionResultView plain(raw);
    EXPECT_FALSE(plain.findChild<QPushButton*>(QStringLiteral("originalTab")));
    EXPECT_EQ(plain.findChild<QLabel*>(QStringLiteral("durationLabel"))->text(), QStringLiteral("Duration: 1:15"));
    plain.selectTab(TranscriptionResultView::TranscriptionTab::enhanced);  // not offered: stays
    EXPECT_EQ(plain.shownText(), QStringLiteral("only raw"));

    Transcription both = raw;
    both.enhancedText = QStringLiteral("enhanced");
    both.audioDuration = 0.4;
    TranscriptionResultView tabs(both);
    ASSERT_TRUE(tabs.findChild<QPushButton*>(QStringLiteral("enhancedTab")));
    EXPECT_EQ(tabs.findChild<QLabel*>(QStringLiteral("durationLabel"))->text(), QStringLiteral("Duration: 0:00"));
    tabs.findChild<QPushButton*>(QStringLiteral("enhancedTab"))->click();
    EXPECT_EQ(tabs.selectedTab(), TranscriptionResultView::TranscriptionTab::enhanced);
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    tabs.findChild<QPushButton*>(QStringLiteral("copyButton"))->click();
    EXPECT_TRUE(QTest::qWaitFor([] { return QGuiApplication::clipboard()->text() == QStringLiteral("enhanced"); },
                                kEventWaitMs));
    EXPECT_EQ(tabs.saveButton()->textToSave(), QStringLiteral("enhanced"));
    tabs.resize(520, 300);
    saveScreenshot(&tabs, QStringLiteral("result-view-enhanced-copied"));
}

TEST(HistoryResultView, AnEmptyEnhancedTextStillGetsItsTab) {
    Transcription entry;
    entry.text = QStringLiteral("the raw words");
    entry.enhancedText = QString();
    TranscriptionResultView view(entry);
    auto* enhanced = view.findChild<QPushButton*>(QStringLiteral("enhancedTab"));
    ASSERT_TRUE(enhanced);
    EXPECT_EQ(view.saveButton()->textToSave(), QStringLiteral("the raw words"));
    enhanced->click();
    EXPECT_EQ(view.shownText(), QString());
    EXPECT_EQ(view.copyButton()->textToCopy(), QString());
    EXPECT_EQ(view.saveButton()->textToSave(), QString());
    view.resize(520, 300);
    saveScreenshot(&view, QStringLiteral("result-view-empty-enhanced"));
}

}  // namespace
}  // namespace quillsong::test
