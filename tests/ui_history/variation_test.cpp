#include "history_fixture.h"

#include "ui/history/history_preset_picker.h"
#include "ui/history/transcription_detail_view.h"
#include "ui/history/transcription_history_view.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace quillsong::test {
namespace {

using HistoryVariations = HistoryStoreTest;

RewritePreset preset(const QString& name, bool hidden = false) {
    RewritePreset p;
    p.name = name;
    p.isHidden = hidden;
    return p;
}

TEST_F(HistoryVariations, GeneratedTextBecomesThePresetsVariationAndIsRefreshedInPlace) {
    RewritePreset email = preset(QStringLiteral("Email"));
    ASSERT_TRUE(store->insert(email));
    add(QStringLiteral("raw words"), 1);

    std::function<void(const std::optional<GeneratedVariation>&)> pending;
    QString askedText;
    HistoryActions actions;
    actions.generateVariation = [&](const Transcription& t, const RewritePreset&, CancellationToken, auto done) {
        askedText = t.text;
        pending = done;
    };
    TranscriptionHistoryView view(*store, nullptr, actions);
    view.selectTranscription(view.displayedTranscriptions().first());
    TranscriptionDetailView* detail = view.detailView();
    ASSERT_TRUE(detail);

    detail->generateVariation(email);
    EXPECT_EQ(askedText, QStringLiteral("raw words"));
    EXPECT_EQ(detail->generatingPresetId(), email.variationPresetId());
    EXPECT_FALSE(detail->findChild<QPushButton*>(QStringLiteral("chip:add"))->isEnabled());
    EXPECT_TRUE(detail->findChild<QWidget*>(QStringLiteral("generatingPlaceholder"))->isVisibleTo(detail));
    pending(GeneratedVariation{QStringLiteral("Dear team, raw words."), QStringLiteral("gpt-4o"),
                               QStringLiteral("OpenAI"), 1.5, QStringLiteral("sys"), QStringLiteral("user")});
    EXPECT_FALSE(detail->generatingPresetId());
    EXPECT_EQ(detail->selectedChipId(), email.variationPresetId());
    EXPECT_EQ(detail->currentText(), QStringLiteral("Dear team, raw words."));
    ASSERT_EQ(store->variationCount(), 1);
    EXPECT_EQ(store->transcriptions().first().enhancedText, QStringLiteral("Dear team, raw words."));

    // Again with the same preset: the one variation is refreshed, its name kept.
    detail->rerunSelectedChip();
    ASSERT_TRUE(pending);
    pending(GeneratedVariation{QStringLiteral("Second take."), QStringLiteral("m"), QStringLiteral("p"), 0.2, {}, {}});
    ASSERT_EQ(store->variationCount(), 1);
    const auto variations = store->variations(store->transcriptions().first());
    EXPECT_EQ(variations.first().text, QStringLiteral("Second take."));
    EXPECT_EQ(variations.first().presetDisplayName, QStringLiteral("Email"));

    // A failed rewrite stores nothing.
    detail->generateVariation(email);
    pending(std::nullopt);
    EXPECT_EQ(store->variations(store->transcriptions().first()).first().text, QStringLiteral("Second take."));
    EXPECT_FALSE(detail->generatingPresetId());
}

TEST_F(HistoryVariations, PickerOffersVisiblePresetsFiltersByNameAndChoosesWithEnter) {
    RewritePreset plain = preset(QStringLiteral("Plain"));
    plain.id = QUuid(QStringLiteral("00000000-0000-0000-0000-000000000001"));
    const QList<RewritePreset> offered =
        HistoryPresetPicker::variationPresets({plain, preset(QStringLiteral("Hidden"), true),
                                               preset(QStringLiteral("Email")), preset(QStringLiteral("Tweet"))});
    ASSERT_EQ(offered.size(), 2);
    EXPECT_EQ(offered.first().name, QStringLiteral("Email"));

    auto* picker = new HistoryPresetPicker(offered, {offered.at(1).variationPresetId()});
    QSignalSpy chosen(picker, &HistoryPresetPicker::presetSelected);
    picker->popUp(QPoint(10, 10));
    EXPECT_TRUE(picker->list()->item(1)->text().contains(QStringLiteral("✓")));
    picker->setSearchText(QStringLiteral("twe"));
    ASSERT_EQ(picker->list()->count(), 1);
    QTest::keyClick(picker->findChild<QLineEdit*>(), Qt::Key_Return);
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.first().first().value<RewritePreset>().name, QStringLiteral("Tweet"));
}

}  // namespace
}  // namespace quillsong::test
