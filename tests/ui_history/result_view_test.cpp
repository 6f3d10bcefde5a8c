#include "ui/history/transcription_result_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>

namespace quillsong::test {
namespace {

TEST(HistoryResultView, TabsOnlyWithAnEnhancedTextAndCopyTakesTheTabOnShow) {
    Transcription raw;
    raw.text = QStringLiteral("only raw");
    raw.audioDuration = 75.9;
    TranscriptionResultView plain(raw);
    EXPECT_FALSE(plain.findChild<QPushButton*>(QStringLiteral("tab:Original")));
    EXPECT_EQ(plain.findChild<QLabel*>(QStringLiteral("durationLabel"))->text(), QStringLiteral("Duration: 1:15"));
    plain.selectTab(TranscriptionResultView::Tab::enhanced);  // not offered: stays
    EXPECT_EQ(plain.displayedText(), QStringLiteral("only raw"));

    Transcription both = raw;
    both.enhancedText = QString();
    both.audioDuration = 0.4;
    TranscriptionResultView tabs(both);
    ASSERT_TRUE(tabs.findChild<QPushButton*>(QStringLiteral("tab:Enhanced")));
    EXPECT_EQ(tabs.findChild<QLabel*>(QStringLiteral("durationLabel"))->text(), QStringLiteral("Duration: 0:00"));
    tabs.findChild<QPushButton*>(QStringLiteral("tab:Enhanced"))->click();
    EXPECT_EQ(tabs.selectedTab(), TranscriptionResultView::Tab::enhanced);
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    tabs.copyDisplayedText();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString());
}

}  // namespace
}  // namespace quillsong::test
