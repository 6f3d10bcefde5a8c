/*
 * Checks that the rows built from a language table leave out the auto entry and are sorted by name
 * in the manner of the current locale. Each test sets the process-wide default QLocale through a
 * scoped guard, then compares only the codes of the rows, which are enough to show the order.
 */
#include "model/catalog/language_list_order.h"
#include "model/catalog/languages.h"

#include <gtest/gtest.h>

#include <QLocale>

using namespace quillsong;
using namespace Qt::StringLiterals;

namespace {

QStringList codes(const QList<QPair<QString, QString>>& rows) {
    QStringList out;
    for (const auto& row : rows) out << row.first;
    return out;
}

// The destructor sets the C locale, not the one in force before, so once an inner guard ends the
// rest of the test runs under C.
struct DefaultLocale {
    explicit DefaultLocale(const QString& name) { QLocale::setDefault(QLocale(name)); }
    ~DefaultLocale() { QLocale::setDefault(QLocale::c()); }
};

}  // namespace

TEST(LanguageListOrder, RowsByLocalizedName) {
    const DefaultLocale english(u"en_US"_s);
    struct Case {
        const char* what;
        LanguageTable table;
        QStringList expected;
    };
    const QList<Case> cases = {
        {"only detection", {{u"auto"_s, u"Auto-detect"_s}}, {}},
        {"a capital Auto is a language code like any other",
         {{u"auto"_s, u"Auto-detect"_s}, {u"Auto"_s, u"Autonomous"_s}, {u"de"_s, u"German"_s}},
         {u"Auto"_s, u"de"_s}},
        {"names equal but for case keep the table's order (by code)",
         {{u"xb"_s, u"klingon"_s}, {u"xa"_s, u"Klingon"_s}, {u"en"_s, u"English"_s}},
         {u"en"_s, u"xa"_s, u"xb"_s}},
        {"accents sort with their letter, not after z",
         {{u"zu"_s, u"Zulu"_s}, {u"ee"_s, u"Éwé"_s}, {u"et"_s, u"estonian"_s}, {u"en"_s, u"English"_s}},
         {u"en"_s, u"et"_s, u"ee"_s, u"zu"_s}},
    };
    for (const Case& c : cases) EXPECT_EQ(codes(languageListRows(c.table)), c.expected) << c.what;

    {
        // The C locale (LANG=C sessions) still sorts accented names with their letter.
        const DefaultLocale c(u"C"_s);
        EXPECT_EQ(codes(languageListRows(cases.last().table)), cases.last().expected);
    }

    // Only the auto entry goes missing from the full table, hence one row less.
    const auto full = languageListRows(fullLanguageTable());
    EXPECT_EQ(full.size(), fullLanguageTable().size() - 1);
    EXPECT_EQ(full.first().second, u"Afrikaans"_s);
}

TEST(LanguageListOrder, FollowsTheLocalesAlphabet) {
    // The codes run against both expected orders, so neither result can come from leaving the
    // table as it is: English gives b, c, a and Swedish c, a, b.
    const LanguageTable table = {{u"a"_s, u"Zulu"_s}, {u"b"_s, u"Österreichisch"_s}, {u"c"_s, u"Polish"_s}};
    {
        const DefaultLocale english(u"en_US"_s);
        EXPECT_EQ(codes(languageListRows(table)), (QStringList{u"b"_s, u"c"_s, u"a"_s}));
    }
    {
        // Swedish puts Ö after Z.
        const DefaultLocale swedish(u"sv_SE"_s);
        EXPECT_EQ(codes(languageListRows(table)), (QStringList{u"c"_s, u"a"_s, u"b"_s}));
    }
}
