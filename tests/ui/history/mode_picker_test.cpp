// The detail view's Power Mode picker: which mode a re-run starts with, choosing another
// one, and the mode handed to the re-transcription.
#include "history_fixture.h"

#include "support/screenshots.h"
#include "ui/history/transcription_detail_view.h"
#include "ui/power_mode/mode_compact_row.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QTest>

namespace quillsong::test {
namespace {

using HistoryModePicker = HistoryStoreTest;

PowerModeConfig modeNamed(const QString& name, bool isDefault = false) {
    PowerModeConfig mode;
    mode.id = QUuid::createUuid();
    mode.name = name;
    mode.emoji = QStringLiteral("💼");
    mode.isDefault = isDefault;
    return mode;
}

TEST_F(HistoryModePicker, StartsWithTheEntrysModeAndHandsTheChoiceToTheRerun) {
    const QList<PowerModeConfig> modes{modeNamed(QStringLiteral("Default"), true), modeNamed(QStringLiteral("Work"))};
    Transcription recorded = add(QStringLiteral("words"), 1);
    recorded.audioFileName = QStringLiteral("a.wav");
    makeRecording(QStringLiteral("a.wav"));
    const struct {
        std::optional<QString> powerModeId;
        const char* expected;
    } cases[] = {{modes[1].id.toString(QUuid::WithoutBraces), "Work"},
                 {QUuid::createUuid().toString(), "Default"},  // a mode that is gone
                 {QStringLiteral("not-a-uuid"), "Default"},
                 {std::nullopt, "Default"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        Transcription entry = recorded;
        entry.powerModeId = c.powerModeId;
        std::optional<PowerModeConfig> handed;
        HistoryActions actions;
        actions.powerModes = [&] { return modes; };
        actions.retranscribe = [&](const Transcription&, const std::optional<PowerModeConfig>& mode, auto) {
            handed = mode;
        };
        TranscriptionDetailView detail(*store, entry, actions);
        detail.resize(600, 400);
        detail.show();
        ASSERT_TRUE(detail.selectedModeConfig());
        EXPECT_EQ(detail.selectedModeConfig()->name, QString::fromUtf8(c.expected));
        auto* button = detail.findChild<QPushButton*>(QStringLiteral("modeButton"));
        ASSERT_TRUE(button);
        EXPECT_TRUE(button->text().contains(QString::fromUtf8(c.expected)));
        detail.rerunSelectedChip();
        ASSERT_TRUE(handed);
        EXPECT_EQ(handed->name, QString::fromUtf8(c.expected));
    }

    // Choosing in the picker changes only this view's choice. Its rows are the mode cards.
    HistoryActions actions;
    actions.powerModes = [&] { return modes; };
    actions.modeCard = [](const PowerModeConfig& mode, QWidget* parent) -> QWidget* {
        return new ModeCompactRow(mode, {}, {}, parent);
    };
    TranscriptionDetailView detail(*store, recorded, actions);
    detail.resize(600, 400);
    detail.show();
    detail.showModePicker();
    ASSERT_TRUE(detail.modePicker());
    QTRY_VERIFY_WITH_TIMEOUT(detail.modePicker()->isVisible(), 30000);
    EXPECT_EQ(detail.modePicker()->findChildren<ModeCompactRow*>().size(), 2);
    EXPECT_TRUE(detail.modePicker()->findChild<QWidget*>(QStringLiteral("selectedMode")));
    saveScreenshot(detail.modePicker(), QStringLiteral("history-mode-picker"));
    detail.modePicker()
        ->findChild<QAbstractButton*>(QStringLiteral("mode_") + modes[1].id.toString(QUuid::WithoutBraces))
        ->click();
    QTRY_VERIFY_WITH_TIMEOUT(!detail.modePicker(), 30000);
    EXPECT_EQ(detail.selectedModeConfig()->name, QStringLiteral("Work"));
}

}  // namespace
}  // namespace quillsong::test
