#include "history_fixture.h"

#include "support/presets.h"
#include "support/screenshots.h"
#include "ui/ai/preset_card.h"
#include "ui/history/history_preset_picker.h"
#include "ui/history/transcription_detail_view.h"
#include "ui/history/transcription_history_view.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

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
    actions.generateVariation = [&](const Transcription& t, const RewritePreset&,
                                    const std::optional<AIProviderOverride>&, CancellationToken, auto done) {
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

    auto* picker = new HistoryPresetPicker(*store, offered, {offered.at(1).variationPresetId()});
    QSignalSpy chosen(picker, &HistoryPresetPicker::presetSelected);
    picker->popUp(nullptr, PopoverSide::below);
    ASSERT_EQ(picker->cards().size(), 2);
    for (PresetCard* card : picker->cards())
        EXPECT_EQ(card->hasCornerBadge(), card->preset().name == QStringLiteral("Tweet"));
    picker->setSearchText(QStringLiteral("TWE"));
    ASSERT_EQ(picker->cards().size(), 1);
    QTest::keyClick(picker->findChild<QLineEdit*>(), Qt::Key_Return);
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.first().first().value<RewritePreset>().name, QStringLiteral("Tweet"));
}

// Types, chips, sections and search of the picker, and its favourite heart, which is
// saved in the store.
TEST_F(HistoryVariations, PickerNarrowsByTypeChipAndSearchAndSavesFavourites) {
    QList<RewritePreset> presets{
        makePreset("Email", "Communication", true, true, 1), makePreset("Summary", "Summarize", true, false, 2),
        makePreset("My Tweet", "Social Media", false, false, 3), makePreset("Résumé", "Writing", false, false, 4)};
    for (RewritePreset& p : presets) ASSERT_TRUE(store->insert(p));
    auto* picker = new HistoryPresetPicker(*store, presets, {});
    picker->popUp(nullptr, PopoverSide::below);
    struct Case {
        PresetOrigin type;
        std::optional<QString> chip;
        QString search;
        QStringList sections;
        QStringList chips;
    } cases[] = {
        // With "All" a favourite shows twice: under Favorites and under its category.
        {PresetOrigin::all,
         {},
         {},
         {"Favorites", "Communication", "Summarize", "Writing", "Social Media"},
         {"All", "Favorites", "Communication", "Summarize", "Writing", "Social Media"}},
        {PresetOrigin::all, kFavoritesTag, {}, {"Communication"}, {}},
        {PresetOrigin::all, QStringLiteral("Writing"), {}, {"Writing"}, {}},
        {PresetOrigin::custom, {}, {}, {"Writing", "Social Media"}, {"All", "Favorites", "Writing", "Social Media"}},
        {PresetOrigin::all, {}, QStringLiteral("MY "), {"Social Media"}, {}},
        {PresetOrigin::all, {}, QStringLiteral("resume"), {}, {}},  // accents count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search.toStdString() + "/" + toText(c.type).toStdString());
        picker->setType(c.type);
        picker->chooseChip(std::nullopt);
        if (c.chip) picker->chooseChip(c.chip);
        picker->setSearchText(c.search);
        EXPECT_EQ(picker->sectionTitles(), c.sections);
        if (!c.chips.isEmpty()) {
            EXPECT_EQ(picker->chipTitles(), c.chips);
        }
        EXPECT_EQ(picker->emptyText(), c.sections.isEmpty() ? QStringLiteral("No presets found") : QString());
    }
    // A type change drops a category the type does not have, and the favourites chip.
    picker->setSearchText({});
    picker->setType(PresetOrigin::all);
    picker->chooseChip(QStringLiteral("Summarize"));
    picker->setType(PresetOrigin::custom);
    EXPECT_EQ(picker->query().category, std::nullopt);

    // The heart saves the favourite in the store, and the picker follows at once.
    picker->setType(PresetOrigin::all);
    PresetCard* summary = nullptr;
    for (PresetCard* card : picker->cards())
        if (card->preset().name == QStringLiteral("Summary")) summary = card;
    ASSERT_NE(summary, nullptr);
    ASSERT_NE(summary->favoriteButton(), nullptr);
    QSignalSpy chosen(picker, &HistoryPresetPicker::presetSelected);
    QTest::mouseClick(summary->favoriteButton(), Qt::LeftButton);
    EXPECT_TRUE(store->rewritePreset(presets[1].id)->isFavorite);
    EXPECT_EQ(chosen.size(), 0);
    EXPECT_EQ(picker->sectionTitles().first(), QStringLiteral("Favorites"));
    int favourites = 0;
    for (PresetCard* card : picker->cards()) favourites += card->preset().isFavorite;
    EXPECT_EQ(favourites, 4);  // two favourites, each shown twice
    // The rebuilt sections give every card its whole height (the list scrolls instead).
    QCoreApplication::processEvents();
    for (PresetCard* card : picker->cards()) {
        EXPECT_GE(card->height(), card->sizeHint().height()) << card->preset().name.toStdString();
        EXPECT_GE(card->parentWidget()->height(), card->geometry().bottom()) << card->preset().name.toStdString();
    }
    saveScreenshot(picker, QStringLiteral("history-preset-picker"));
}

}  // namespace
}  // namespace quillsong::test
