// The shared page building blocks: info tips with a clickable learn-more link, the flow
// layout of chips and tags, category chips, cards and headers, and the emoji texts,
// stores and grids.
#include "platform/defaults/user_defaults.h"
#include "support/screenshots.h"
#include "ui/common/card_background.h"
#include "ui/common/category_chip.h"
#include "ui/common/compact_hero_section.h"
#include "ui/common/emoji_catalog.h"
#include "ui/common/emoji_picker.h"
#include "ui/common/flow_layout.h"
#include "ui/common/info_tip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace quillsong;
using namespace quillsong::test;

namespace {

// A fixed-size stand-in for a chip.
QWidget* box(QWidget* parent, int w, int h) {
    auto* b = new QWidget(parent);
    b->setFixedSize(w, h);
    return b;
}

}  // namespace

TEST(InfoTipTest, LearnMoreOpensOnAClickAndThePopupStays) {
    QList<QUrl> opened;
    InfoTip::setLinkOpener([&](const QUrl& url) { opened.append(url); });
    QWidget host;
    auto* row = new QHBoxLayout(&host);
    auto* withLink =
        new InfoTip(QStringLiteral("Shows <b>as text</b>."), QStringLiteral("https://example.org/help"), &host);
    auto* without = new InfoTip(QStringLiteral("No link here."), {}, &host);
    row->addWidget(withLink);
    row->addWidget(without);
    host.show();

    QTest::mouseClick(withLink, Qt::LeftButton);
    ASSERT_TRUE(withLink->isShowingTip());
    QLabel* text = withLink->tipLabel();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->width(), withLink->tipWidth());
    EXPECT_TRUE(text->text().contains(QStringLiteral("Learn more")));
    EXPECT_TRUE(text->text().contains(QStringLiteral("&lt;b&gt;as text&lt;/b&gt;")));  // never markup
    saveScreenshot(text->window(), QStringLiteral("info-tip-with-link"));
    QTest::mouseClick(text, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first(), QUrl(QStringLiteral("https://example.org/help")));
    EXPECT_TRUE(withLink->isShowingTip());
    withLink->setShowingTip(false);

    QTest::mouseClick(without, Qt::LeftButton);
    ASSERT_NE(without->tipLabel(), nullptr);
    EXPECT_FALSE(without->tipLabel()->text().contains(QStringLiteral("Learn more")));
    QTest::mouseClick(without->tipLabel(), Qt::LeftButton);
    EXPECT_EQ(opened.size(), 1);
    InfoTip::setLinkOpener({});
}

TEST(FlowLayoutTest, MeasuresWhatItPlaces) {
    struct Case {
        int width;
        QList<int> widths;
        QList<QPoint> positions;
        int height;
    } cases[] = {
        {130, {50, 60, 70}, {{0, 0}, {58, 0}, {0, 28}}, 48},
        {118, {50, 60}, {{0, 0}, {58, 0}}, 20},  // ends exactly on the right edge: stays
        {40, {50, 30}, {{0, 0}, {0, 28}}, 48},   // wider than the line: alone on its own
        {1000, {50, 60, 70}, {{0, 0}, {58, 0}, {126, 0}}, 20},
        {100, {}, {}, 0},
    };
    for (const Case& c : cases) {
        QWidget area;
        auto* flow = new FlowLayout(&area, 8);
        QList<QWidget*> chips;
        for (int w : c.widths) {
            chips.append(box(&area, w, 20));
            flow->addWidget(chips.last());
        }
        EXPECT_EQ(flow->heightForWidth(c.width), c.height) << c.width;
        flow->setGeometry(QRect(0, 0, c.width, flow->heightForWidth(c.width)));
        for (int i = 0; i < chips.size(); ++i) EXPECT_EQ(chips[i]->pos(), c.positions[i]) << c.width << " " << i;
    }
}

TEST(CategoryChipTest, SelectedChipIsHighlightedAndClicks) {
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    auto* all = new CategoryChip(QStringLiteral("All"), {}, true, &row);
    auto* favourites = new CategoryChip(QStringLiteral("Favorites"), QStringLiteral("heart.fill"), false, &row);
    layout->addWidget(all);
    layout->addWidget(favourites);
    layout->addWidget(new CategoryChip(QStringLiteral("Rewrite"), {}, false, &row));
    row.show();
    QSignalSpy clicked(favourites, &QAbstractButton::clicked);
    QTest::mouseClick(favourites, Qt::LeftButton);
    EXPECT_EQ(clicked.size(), 1);
    QTest::keyClick(favourites, Qt::Key_Space);
    EXPECT_EQ(clicked.size(), 2);
    EXPECT_TRUE(all->isSelected());
    EXPECT_GT(favourites->sizeHint().width(), QFontMetrics(favourites->font()).horizontalAdvance("Favorites"));
    saveScreenshot(&row, QStringLiteral("category-chips"));
}

TEST(CardAndHeroTest, Screenshots) {
    QWidget page;
    auto* column = new QVBoxLayout(&page);
    column->addWidget(new CompactHeroSection(QStringLiteral("sparkles"), QStringLiteral("Dictionary"),
                                             QStringLiteral("Words and replacements for better transcriptions."), 500,
                                             &page));
    auto* cards = new QHBoxLayout;
    for (CardStyle style : {CardStyle{false, 16, false}, CardStyle{true, 16, false}, CardStyle{true, 16, true}}) {
        auto* card = new CardBackground(style, &page);
        card->setMinimumSize(160, 90);
        auto* inside = new QVBoxLayout(card);
        inside->addWidget(new QLabel(style.isSelected ? QStringLiteral("Selected") : QStringLiteral("Card"), card));
        cards->addWidget(card);
    }
    column->addLayout(cards);
    page.resize(600, 320);
    EXPECT_FALSE(saveScreenshot(&page, QStringLiteral("card-background-and-hero")).isNull());
    EXPECT_GT(cardShadowMargins({true, 16, false}).bottom(), cardShadowMargins({false, 16, false}).bottom());
}

TEST(EmojiTexts, SingleEmojiAndFirstEmoji) {
    struct Case {
        const char* text;
        bool single;
        const char* first;
    } cases[] = {
        {"✨", true, "✨"},
        {"🇫🇷", true, "🇫🇷"},              // a flag: one character
        {"👍🏽", true, "👍🏽"},  // skin tone: one character
        {"🚀🎉", false, "🚀"},
        {"7", false, "7"},  // digits are emoji scalars, yet drawn as text
        {"#", false, "#"},
        {"©", false, "©"},
        {"⌚", false, "⌚"},  // below the range drawn as emoji
        {"⏰", true, "⏰"},
        {"❤️", true, ""},  // U+FE0F is no emoji scalar
        {"a😀b", false, "😀"},
        {"", false, ""},
        {"abc", false, ""},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(isSingleEmoji(text), c.single) << c.text;
        EXPECT_EQ(extractFirstEmoji(text), QString::fromUtf8(c.first)) << c.text;
    }
}

TEST(EmojiStores, PresetAndModeEmojis) {
    UserDefaults& defaults = UserDefaults::standard();
    EXPECT_EQ(PresetEmojiStore::builtInEmojis().size(), 56);
    EXPECT_EQ(PresetEmojiStore::builtInEmojis().first(), QString::fromUtf8("✨"));
    EXPECT_EQ(PresetEmojiStore::builtInEmojis().at(1), QString::fromUtf8("\u270D\uFE0F"));
    PresetEmojiStore store(defaults);
    EXPECT_FALSE(store.addCustomEmoji(QString::fromUtf8("✨")));
    EXPECT_TRUE(store.addCustomEmoji(QString::fromUtf8("🦊")));
    EXPECT_FALSE(store.addCustomEmoji(QString::fromUtf8("🦊")));
    EXPECT_EQ(defaults.stringArray(PresetEmojiStore::customEmojisKey), QStringList{QString::fromUtf8("🦊")});
    EXPECT_FALSE(store.removeCustomEmoji(QString::fromUtf8("🐙")));
    EXPECT_TRUE(store.removeCustomEmoji(QString::fromUtf8("🦊")));
    defaults.set(PresetEmojiStore::customEmojisKey, QVariantList{QStringLiteral("🐙"), 3});
    EXPECT_TRUE(store.loadCustomEmojis().isEmpty());  // a number among texts reads as empty

    EmojiManager modes(defaults);
    EXPECT_TRUE(modes.addCustomEmoji(QString::fromUtf8("  😀\n")));
    EXPECT_EQ(modes.customEmojis(), QStringList{QString::fromUtf8("😀")});
    EXPECT_FALSE(modes.addCustomEmoji(QString::fromUtf8("🎮")));  // one of the defaults
    EXPECT_FALSE(modes.addCustomEmoji(QStringLiteral("   ")));
}

TEST(EmojiInputFieldTest, KeepsOneEmoji) {
    EmojiInputField field;
    field.show();
    QSignalSpy submitted(&field, &EmojiInputField::submitted);
    QTest::keyClicks(&field, QStringLiteral("a"));
    EXPECT_EQ(field.text(), "");
    field.insert(QString::fromUtf8("word 😀 more 🎉"));
    Q_EMIT field.textEdited(field.text());
    EXPECT_EQ(field.text(), QString::fromUtf8("😀"));
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_EQ(submitted.size(), 1);
    EXPECT_EQ(field.text(), QString::fromUtf8("😀"));
}
