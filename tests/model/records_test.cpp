/*
 * Checks the rules that model records follow: which recording names resolve to a path, how preset
 * categories are ordered, how a preset is written as a reference and found again by it, and what
 * the built-in catalogue holds. Most tests run a table of inputs and expected results through one
 * function. The reference and catalogue tests meet in the legacy names, which stand for built-in
 * presets where custom ones are named by their UUID.
 */
#include "model/presets/built_in_presets.h"
#include "model/records/rewrite_preset.h"
#include "platform/paths/app_paths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace quillsong;

TEST(Transcription, AudioFileURLJoinsOnlyASingleExistingFileName) {
    const QString dir = AppPaths::recordingsDir();
    for (const char* name : {"rec.wav", "a..b.wav"}) {
        QFile f(dir + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The files behind sub/x.wav and ../outside.wav are really created, so these names must be
    // refused for their form and not because nothing is there.
    QDir().mkpath(dir + "/sub");
    QFile inner(dir + "/sub/x.wav");
    ASSERT_TRUE(inner.open(QIODevice::WriteOnly));
    QFile outside(AppPaths::applicationSupport() + "/outside.wav");
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));

    const struct {
        std::optional<QString> name;
        bool found;
    } cases[] = {
        {std::nullopt, false},
        {QStringLiteral("rec.wav"), true},
        {QStringLiteral("a..b.wav"), true},
        {QStringLiteral("gone.wav"), false},
        {QStringLiteral(""), false},
        {QStringLiteral("."), false},
        {QStringLiteral(".."), false},
        {QStringLiteral("sub"), false},  // a folder is no audio file
        {QStringLiteral("sub/x.wav"), false},
        {QStringLiteral("../outside.wav"), false},
        {AppPaths::applicationSupport() + "/outside.wav", false},
    };
    for (const auto& c : cases) {
        Transcription t;
        t.audioFileName = c.name;
        const auto url = t.audioFileURL();
        EXPECT_EQ(url.has_value(), c.found) << c.name.value_or("<none>").toStdString();
        if (url) {
            EXPECT_EQ(*url, dir + "/" + *c.name);
        }
    }
}

TEST(RewritePreset, CategoryComparatorTable) {
    // Both strings show the same word but differ in their UTF-16 units, so a plain comparison
    // would put one before the other; the cases below want neither to precede.
    const QString composed = QStringLiteral("\u00C9cole");     // É as one scalar
    const QString decomposed = QStringLiteral("E\u0301cole");  // E + combining acute
    const struct {
        QString a, b;
        bool precedes;
    } cases[] = {
        {"Rewrite", "Format", true},
        {"Format", "Rewrite", false},
        {"Other", "Alpha", true},  // listed before unlisted
        {"Alpha", "Other", false},
        {"Alpha", "Work", true},
        {"Work", "work", true},         // upper case before lower case
        {"rewrite", "Rewrite", false},  // not the listed name
        {"Rewrite", "Rewrite", false},
        {composed, decomposed, false},  // canonically equivalent
        {decomposed, composed, false},
        {decomposed, "F", false},  // É (U+00C9) comes after F once composed
        // U+FF21 (fullwidth A) is a single UTF-16 unit above the surrogates; U+1F600 is
        // a surrogate pair whose units sort below it, but its scalar is larger.
        {QStringLiteral("\uFF21"), QString::fromUcs4(U"\U0001F600"), true},
        {QString::fromUcs4(U"\U0001F600"), QStringLiteral("\uFF21"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RewritePreset::categoryPrecedes(c.a, c.b), c.precedes)
            << c.a.toStdString() << " vs " << c.b.toStdString();

    // Sort orders fall from 10 in list order, so ordering by them would give Rewrite, Alpha,
    // Other, Work, which differs from the result expected below.
    auto withCategories = [](const QStringList& categories) {
        QList<RewritePreset> list;
        qint64 order = 10;
        for (const QString& c : categories) {
            RewritePreset p;
            p.category = c;
            p.sortOrder = order--;
            list << p;
        }
        return list;
    };
    EXPECT_TRUE(RewritePreset::orderedCategories({}).isEmpty());
    // Listed categories come first in their own order, Rewrite then Other, followed by the
    // unlisted Alpha and Work; the repeated Rewrite yields one entry.
    EXPECT_EQ(RewritePreset::orderedCategories(withCategories({"Work", "Other", "Rewrite", "Alpha", "Rewrite"})),
              (QStringList{"Rewrite", "Other", "Alpha", "Work"}));
}

TEST(RewritePreset, ReferencesAndIcons) {
    RewritePreset english;
    english.id = PresetIds::translateEn;
    english.isPredefined = true;
    english.icon = QStringLiteral("🇺🇸");
    EXPECT_EQ(english.variationPresetId(), QStringLiteral("translate_en"));
    // The id stays the same, so the flag alone decides between the legacy name and the custom_
    // form with the UUID.
    english.isPredefined = false;
    EXPECT_EQ(english.variationPresetId(), QStringLiteral("custom_00000000-0000-0000-0000-000000000030"));

    RewritePreset mine;
    mine.id = QUuid::fromString(QStringLiteral("abcdef01-2345-4678-9abc-def012345678"));
    mine.icon = QStringLiteral("🦊");
    EXPECT_EQ(mine.variationPresetId(), QStringLiteral("custom_ABCDEF01-2345-4678-9ABC-DEF012345678"));
    // The prefix custom_ has 7 characters and a UUID without braces 36, which makes 43.
    EXPECT_EQ(mine.variationPresetId().size(), 43);

    RewritePreset regular;
    regular.id = PresetIds::regular;
    regular.icon = QStringLiteral("R");
    // The copy keeps the id of mine, so a lookup by that id meets two presets and has to settle on
    // the first in the list.
    RewritePreset duplicate = mine;
    duplicate.icon = QStringLiteral("second");
    const QList<RewritePreset> presets{regular, mine, duplicate};
    // The UUID part is read in either case, but the custom_ prefix must be lower case. A reference
    // that leads to no preset in the list gives the sparkles icon, even when it names a built-in
    // preset such as summary.
    const struct {
        QString reference;
        QString icon;
    } cases[] = {
        {"enhanced", "R"},
        {"regular", "R"},
        {"summary", "✨"},                                         // built-in preset not in the list
        {"custom_abcdef01-2345-4678-9abc-def012345678", "🦊"},  // lower case parses; first match wins
        {"custom_ABCDEF01-2345-4678-9ABC-DEF012345678", "🦊"},
        {"CUSTOM_ABCDEF01-2345-4678-9ABC-DEF012345678", "✨"},
        {"custom_not-a-uuid", "✨"},
        {"", "✨"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RewritePreset::iconForPresetId(c.reference, presets), c.icon) << c.reference.toStdString();
}

TEST(BuiltInPresets, CatalogueAndIdentifierTables) {
    const auto& presets = builtInPresets();
    ASSERT_EQ(presets.size(), 39);
    EXPECT_EQ(presets.first().name, QStringLiteral("Regular"));
    EXPECT_EQ(presets.last().name, QStringLiteral("Assistant"));
    EXPECT_EQ(presets.last().sortOrder, 40);
    QSet<QUuid> ids;
    for (const auto& p : presets) {
        ids.insert(p.id);
        EXPECT_TRUE(p.wrapInTranscriptTags);
        EXPECT_TRUE(RewritePreset::categoryOrder().contains(p.category)) << p.name.toStdString();
    }
    // A set drops repeats, so 39 members mean that no two presets share an id.
    EXPECT_EQ(ids.size(), 39);
    EXPECT_EQ(legacyPresetIds().size(), 39);
    // Names outnumber ids by one, so the two tables are not inverses of each other: enhanced and
    // regular both lead to the regular preset.
    EXPECT_EQ(legacyPresetUUIDs().size(), 40);

    EXPECT_EQ(legacyPresetUUID("enhanced"), QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-000000000001")));
    EXPECT_EQ(legacyPresetId(PresetIds::regular), QStringLiteral("regular"));
    EXPECT_EQ(builtInPreset(*legacyPresetUUID("elaborated"))->name, QStringLiteral("Expand"));
    EXPECT_EQ(builtInPreset(*legacyPresetUUID("twitter"))->name, QStringLiteral("X (Twitter)"));
    EXPECT_EQ(builtInPreset(*legacyPresetUUID("study_note"))->name, QStringLiteral("Study Notes"));
    EXPECT_EQ(PresetIds::twitter, QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-000000000104")));
    for (const char* unused : {"00000000-0000-0000-0000-000000000052", "00000000-0000-0000-0000-000000000102"})
        EXPECT_FALSE(legacyPresetId(QUuid::fromString(QLatin1String(unused))).has_value());
    // The legacy table knows short names; a custom_ reference finds nothing there, even though its
    // UUID is the one that enhanced maps to.
    EXPECT_FALSE(legacyPresetUUID("custom_00000000-0000-0000-0000-000000000001").has_value());

    // Exact texts: multi-line prompts keep their line feeds and Unicode punctuation.
    const BuiltInPreset* regular = builtInPreset(PresetIds::regular);
    // Eleven line feeds with none at the end make twelve lines.
    EXPECT_EQ(regular->systemPrompt.count(QLatin1Char('\n')), 11);
    EXPECT_FALSE(regular->systemPrompt.endsWith(QLatin1Char('\n')));
    EXPECT_TRUE(regular->systemPrompt.contains(
        QStringLiteral("\n- Organize into short paragraphs of 2\u20134 sentences for readability.\n")));
    const BuiltInPreset* assistant = builtInPreset(PresetIds::assistant);
    EXPECT_EQ(assistant->systemPrompt.split(QLatin1Char('\n')).size(), 16);
    EXPECT_TRUE(assistant->systemPrompt.contains(QStringLiteral("PURE. This means:\n- NO commentary.")));
    EXPECT_TRUE(assistant->systemPrompt.contains(QStringLiteral("\u0431\u0443\u043A\u0432\u0443 \"\u0451\"")));
    EXPECT_TRUE(assistant->systemPrompt.contains(QStringLiteral("long em-dashes \"\u2014\"")));
    const BuiltInPreset* email = builtInPreset(PresetIds::email);
    EXPECT_TRUE(email->systemPrompt.contains(QStringLiteral("professional\u2014in that case")));
    // U+FE0F asks for the emoji form of the sign before it, so it is part of the icon and must not
    // be dropped.
    EXPECT_EQ(builtInPreset(PresetIds::rewrite)->icon, QStringLiteral("\u270D\uFE0F"));
    // A flag is two regional indicator scalars, here U and S, and each takes a surrogate pair in
    // UTF-16.
    EXPECT_EQ(builtInPreset(PresetIds::translateEn)->icon, QString::fromUcs4(U"\U0001F1FA\U0001F1F8"));
    EXPECT_EQ(builtInPreset(PresetIds::instagram)->icon, QStringLiteral("asset:instagram"));
}
