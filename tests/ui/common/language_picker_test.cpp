// The language picker: automatic detection, the user's languages, all languages by name,
// the search and the size.
#include "model/catalog/languages.h"
#include "support/screenshots.h"
#include "ui/common/language_picker_popover.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace quillsong;

namespace {

LanguageTable tableOf(int entries) {
    LanguageTable table;
    const LanguageTable& full = fullLanguageTable();
    for (auto it = full.begin(); it != full.end() && table.size() < entries; ++it) table.insert(it.key(), it.value());
    return table;
}

}  // namespace

TEST(LanguagePicker, SectionsPreferredFirstThenAllByName) {
    QString picked;
    auto* picker = new LanguagePickerPopover(fullLanguageTable(), QStringLiteral("de"),
                                             [&](const QString& code) { picked = code; }, nullptr,
                                             {QStringLiteral("de-CH"), QStringLiteral("en-US"), QStringLiteral("de")});
    picker->show();
    ASSERT_TRUE(picker->searchField());
    EXPECT_EQ(picker->height(), 380);
    EXPECT_EQ(picker->shownHeaders(), (QStringList{QStringLiteral("Preferred"), QStringLiteral("All Languages")}));
    const QStringList codes = picker->shownCodes();
    ASSERT_GE(codes.size(), 4);
    EXPECT_EQ(codes.mid(0, 3), (QStringList{QStringLiteral("auto"), QStringLiteral("de"), QStringLiteral("en")}));
    EXPECT_EQ(codes.size(), 1 + 2 + 100);  // the preferred ones are listed again below
    // All languages by name, not by code: Afrikaans, Albanian, Amharic, Arabic...
    EXPECT_EQ(codes.mid(3, 4),
              (QStringList{QStringLiteral("af"), QStringLiteral("sq"), QStringLiteral("am"), QStringLiteral("ar")}));
    EXPECT_FALSE(codes.mid(1).contains(QStringLiteral("auto")));
    // The selection is checked in both of its rows.
    ASSERT_TRUE(picker->rowFor(QStringLiteral("de")));
    EXPECT_TRUE(picker->rowFor(QStringLiteral("de"))->isChecked());
    quillsong::test::saveScreenshot(picker, QStringLiteral("language-picker"));

    QTest::keyClicks(picker->searchField(), QStringLiteral("GERM"));
    EXPECT_EQ(picker->shownCodes(), QStringList{QStringLiteral("de")});
    EXPECT_TRUE(picker->shownHeaders().isEmpty());
    quillsong::test::saveScreenshot(picker, QStringLiteral("language-picker-search"));
    picker->searchField()->setText(QStringLiteral("fr"));  // a code finds its language
    EXPECT_TRUE(picker->shownCodes().contains(QStringLiteral("fr")));
    picker->searchField()->setText(QStringLiteral("auto"));  // never a search result
    EXPECT_FALSE(picker->shownCodes().contains(QStringLiteral("auto")));
    picker->searchField()->setText(QStringLiteral("zzzz"));
    EXPECT_TRUE(picker->shownCodes().isEmpty());
    EXPECT_TRUE(picker->findChild<QLabel*>(QStringLiteral("noResults")));

    picker->searchField()->clear();
    QPointer<LanguagePickerPopover> guard(picker);
    picker->rowFor(QStringLiteral("fr"))->click();
    EXPECT_EQ(picked, QStringLiteral("fr"));
    QTRY_VERIFY_WITH_TIMEOUT(!guard, 30000);  // closed and gone
}

TEST(LanguagePicker, SmallTablesAccentsAndSize) {
    const struct {
        int entries;
        bool search;
        int height;
    } cases[] = {{5, false, 200}, {15, false, 380}, {16, true, 380}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entries);
        LanguagePickerPopover picker(tableOf(c.entries), QStringLiteral("auto"), {}, nullptr, {QStringLiteral("xx")});
        EXPECT_EQ(picker.searchField() != nullptr, c.search);
        EXPECT_EQ(picker.height(), c.height);
    }
    // Without "auto" and without a preferred language: "All Languages" comes first.
    LanguageTable table{{QStringLiteral("fr"), QStringLiteral("Français")},
                        {QStringLiteral("xa"), QStringLiteral("Émile")},
                        {QStringLiteral("xc"), QStringLiteral("dutch")}};
    for (int i = 0; i < 13; ++i)
        table.insert(QStringLiteral("z%1").arg(i), QStringLiteral("Zed %1").arg(i, 2, 10, QChar('0')));
    LanguagePickerPopover picker(table, QStringLiteral("fr"), {}, nullptr, {QStringLiteral("xx")});
    EXPECT_EQ(picker.shownHeaders(), QStringList{QStringLiteral("All Languages")});
    EXPECT_EQ(picker.shownCodes().mid(0, 3),
              (QStringList{QStringLiteral("xc"), QStringLiteral("xa"), QStringLiteral("fr")}));
    picker.searchField()->setText(QStringLiteral("francais"));  // accents do not matter
    EXPECT_EQ(picker.shownCodes(), QStringList{QStringLiteral("fr")});
}
