// The shared page building blocks: info tips with a clickable learn-more link, the flow
// layout of chips and tags, category chips, cards and headers, and the emoji texts,
// stores and grids.
#include "platform/defaults/user_defaults.h"
#include "support/layout_checks.h"
#include "support/screenshots.h"
#include "ui/common/card_background.h"
#include "ui/common/category_chip.h"
#include "ui/common/compact_hero_section.h"
#include "ui/common/emoji_catalog.h"
#include "ui/common/emoji_picker.h"
#include "ui/common/flow_layout.h"
#include "ui/common/elided_label.h"
#include "ui/common/info_tip.h"
#include "ui/common/popover_placement.h"
#include "ui/common/preset_icon_view.h"
#include "model/settings/settings_keys.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineF>
#include <QPainter>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>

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

// A popover opens on its preferred side of the anchor, centred on it, and always inside
// the screen's available area: flipped when that side has no room, shifted off an edge,
// shortened when taller than the screen.
TEST(PopoverPlacementTest, StaysInsideTheAvailableArea) {
    const QRect screen(0, 28, 1280, 772);  // a 1280 x 800 screen under a top panel
    const struct {
        const char* what;
        QRect anchor;
        QSize size;
        PopoverSide side;
        QRect expected;
    } cases[] = {
        {"room below", QRect(600, 100, 80, 20), QSize(200, 300), PopoverSide::below, QRect(540, 124, 200, 300)},
        {"no room below: above", QRect(600, 700, 80, 20), QSize(200, 300), PopoverSide::below,
         QRect(540, 396, 200, 300)},
        {"no room above: below", QRect(600, 60, 80, 20), QSize(200, 300), PopoverSide::above, QRect(540, 84, 200, 300)},
        {"room above", QRect(600, 700, 80, 20), QSize(200, 300), PopoverSide::above, QRect(540, 396, 200, 300)},
        {"right edge", QRect(1240, 100, 30, 20), QSize(400, 300), PopoverSide::below, QRect(880, 124, 400, 300)},
        {"left edge", QRect(0, 100, 30, 20), QSize(400, 300), PopoverSide::below, QRect(0, 124, 400, 300)},
        {"room on neither side", QRect(600, 380, 80, 20), QSize(200, 500), PopoverSide::below,
         QRect(540, 300, 200, 500)},
        {"taller than the screen", QRect(600, 380, 80, 20), QSize(200, 900), PopoverSide::below,
         QRect(540, 28, 200, 772)},
        {"trailing, flipped at the edge", QRect(1200, 100, 20, 20), QSize(300, 200), PopoverSide::trailing,
         QRect(896, 100, 300, 200)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QRect placed = popoverGeometry(c.anchor, c.size, screen, c.side);
        EXPECT_EQ(placed, c.expected);
        EXPECT_TRUE(screen.contains(placed));
    }
}

// A popover of fixed width gets the height its wrapped text needs at that width.
TEST(PopoverPlacementTest, WrappedTextGetsEveryLine) {
    const QString sentence = QStringLiteral("Set up an AI provider in your mode settings to use AI text processing.");
    for (const int width : {260, 320, 400})
        for (const QString& text : {sentence, sentence + QLatin1Char(' ') + sentence}) {
            SCOPED_TRACE(width);
            QWidget anchor;
            anchor.resize(80, 24);
            anchor.show();
            auto* popover = new QFrame(&anchor, Qt::Popup);
            popover->setAttribute(Qt::WA_DeleteOnClose);
            popover->setFixedWidth(width);
            auto* column = new QVBoxLayout(popover);
            column->setContentsMargins(24, 24, 24, 24);
            column->addWidget(new QLabel(QStringLiteral("AI Processing Not Configured"), popover));
            auto* note = new QLabel(text, popover);
            note->setWordWrap(true);
            column->addWidget(note);
            placePopover(popover, &anchor, PopoverSide::above);
            popover->show();
            EXPECT_GE(note->height(), note->heightForWidth(note->width()));
            EXPECT_TRUE(showsEveryTextWhole(popover));
            popover->close();
        }
}

// Badges with a cut-out glyph show the background through the glyph, whatever it is,
// and never a black hole; outlined symbols draw only their ink.
TEST(SymbolDrawingTest, CutOutGlyphsShowTheBackground) {
    for (const QColor background : {QColor(Qt::white), QColor(40, 40, 40), QColor(0, 120, 255)}) {
        QImage image(40, 40, QImage::Format_ARGB32);
        image.fill(background);
        QPainter painter(&image);
        paintPresetIcon(painter, QRectF(0, 0, 40, 40), QStringLiteral("info.circle.fill"), 36, QColor(255, 149, 0));
        painter.end();
        // The dot of the "i" sits at the centre column, 28 % down the badge.
        const QColor dot = image.pixelColor(20, 2 + qRound(36 * 0.28));
        EXPECT_EQ(dot, background) << background.name().toStdString();
        EXPECT_EQ(image.pixelColor(8, 20), QColor(255, 149, 0)) << "the badge itself is filled";
    }
}

// The information symbol at the sizes the pages use: its "i" is two cut-out parts, the
// dot apart from the stem, each more than a speck, on 1x and 2x screens alike.
TEST(SymbolDrawingTest, InfoSymbolShowsItsLetterAtSmallSizes) {
    for (const int size : {12, 14, 16})
        for (const qreal dpr : {1.0, 2.0}) {
            SCOPED_TRACE(QStringLiteral("%1 px at %2x").arg(size).arg(dpr).toStdString());
            const int side = qRound(size * dpr);
            QImage image(side, side, QImage::Format_ARGB32);
            image.setDevicePixelRatio(dpr);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            paintPresetIcon(painter, QRectF(0, 0, size, size), QStringLiteral("info.circle.fill"), size, Qt::black);
            painter.end();
            // The cut-out pixels (less than half covered) well inside the disc.
            const QPointF centre(side / 2.0, side / 2.0);
            auto clear = [&](int x, int y) {
                return QLineF(centre, QPointF(x + 0.5, y + 0.5)).length() < side * 0.42 &&
                       qAlpha(image.pixel(x, y)) < 128;
            };
            QList<int> parts;
            QSet<int> seen;
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x) {
                    if (!clear(x, y) || seen.contains(y * side + x)) continue;
                    int count = 0;
                    QList<QPoint> todo{{x, y}};
                    seen.insert(y * side + x);
                    while (!todo.isEmpty()) {
                        const QPoint p = todo.takeLast();
                        ++count;
                        for (const QPoint step : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                            const QPoint n = p + step;
                            if (n.x() < 0 || n.y() < 0 || n.x() >= side || n.y() >= side) continue;
                            if (!clear(n.x(), n.y()) || seen.contains(n.y() * side + n.x())) continue;
                            seen.insert(n.y() * side + n.x());
                            todo.append(n);
                        }
                    }
                    parts.append(count);
                }
            ASSERT_EQ(parts.size(), 2) << "the dot and the stem";
            std::sort(parts.begin(), parts.end());
            EXPECT_GE(parts[0], qRound(2 * dpr * dpr)) << "the dot";
            EXPECT_GE(parts[1], qRound(6 * dpr * dpr)) << "the stem";
        }
}

// A value too long for its room is cut in the middle and offered whole as its tooltip;
// one that fits is shown whole without a tooltip.
TEST(ElidedLabelTest, CutsInTheMiddleWithTheWholeTextAsTooltip) {
    QWidget host;
    auto* label = new ElidedLabel(QStringLiteral("ggml-large-v3-turbo-q5_0"), &host);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    label->resize(label->sizeHint());
    EXPECT_FALSE(label->isElided());
    EXPECT_TRUE(label->toolTip().isEmpty());
    label->resize(label->sizeHint().width() / 2, label->sizeHint().height());
    EXPECT_TRUE(label->isElided());
    EXPECT_TRUE(label->shownText().startsWith(QStringLiteral("ggml")));
    EXPECT_TRUE(label->shownText().contains(QChar(0x2026)));
    EXPECT_TRUE(label->toolTip().contains(QStringLiteral("ggml-large-v3-turbo-q5_0")));
    EXPECT_EQ(label->text(), QStringLiteral("ggml-large-v3-turbo-q5_0"));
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
    EXPECT_EQ(defaults.stringArray(settings::customPresetEmojis), QStringList{QString::fromUtf8("🦊")});
    EXPECT_FALSE(store.removeCustomEmoji(QString::fromUtf8("🐙")));
    EXPECT_TRUE(store.removeCustomEmoji(QString::fromUtf8("🦊")));
    defaults.set(settings::customPresetEmojis, QVariantList{QStringLiteral("🐙"), 3});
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
