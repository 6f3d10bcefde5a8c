/*
 * Checks a settings store that keeps typed values in a JSON file. Tests change values through one
 * UserDefaults object and then open a second one on the same path, as a restart would, or parse
 * the file directly to see what was really written. Changes are held back and written together
 * when the event loop runs, when synchronize is called or when the store is destroyed, so the
 * tests take care which of these has happened before they look. The rest covers damaged files,
 * failed writes, number ranges, change signals and conversions between types.
 */
#include "platform/defaults/user_defaults.h"

#include "platform/log/log.h"
#include "platform/numbers/whole_number.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using quillsong::UserDefaults;

namespace {

// Each test gets its own temporary folder, so no settings carry over from one to the next. The
// settings file does not exist until a test or a store writes it.
class UserDefaultsTest : public testing::Test {
protected:
    QString path() const { return m_dir.path() + u"/settings.json"_s; }
    // Returns a separate store on the same path at each call; registered defaults do not carry
    // over between them.
    std::unique_ptr<UserDefaults> open() const { return std::make_unique<UserDefaults>(path()); }
    // Reads the JSON without the store, which shows entries the store itself would hide, such as
    // ones of an unknown type.
    QJsonObject fileContents() const {
        QFile file(path());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(file.readAll()).object();
    }
    QTemporaryDir m_dir;
};

}  // namespace

TEST_F(UserDefaultsTest, EveryTypeSurvivesARestartWithItsType) {
    // The 123 milliseconds at the end show whether times keep more than whole seconds.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1765829700123, Qt::UTC);
    // Types have to survive inside lists and maps too, at several levels, including bytes that are
    // not valid text and an empty map.
    const QVariantMap nested{
        {u"flag"_s, false},
        {u"list"_s, QVariantList{1, u"two"_s, 3.5, QByteArray("\x00\xff", 2), QVariantMap{{u"deep"_s, when}}}},
        {u"empty"_s, QVariantMap{}},
    };
    // The values sit where a plain JSON file would lose something: 4000000000 does not fit an int,
    // 2.0 would come back as a whole number, and bytes, dates and URLs have no JSON type of their
    // own.
    const QVariantMap values{
        {u"bool"_s, true},
        {u"int"_s, 42},
        {u"uint"_s, QVariant(quint32(4000000000u))},
        {u"int64"_s, QVariant(qint64(9007199254740993LL))},  // not exact as a JSON number
        {u"uint64"_s, QVariant(quint64(18446744073709551615ULL))},
        {u"double"_s, 0.1},
        {u"wholeDouble"_s, 2.0},
        {u"string"_s, u"Grüße 🎙️"_s},
        {u"data"_s, QByteArray("\x00\x01binary\xfe", 9)},
        {u"date"_s, when},
        {u"url"_s, QUrl(u"file:///tmp/a b.wav"_s)},
        {u"stringList"_s, QStringList{u"a"_s, u""_s}},
        {u"array"_s, QVariantList{true, 7}},
        {u"dictionary"_s, nested},
    };
    {
        // Nothing calls synchronize here, so the values must be in the file by the time the store
        // is destroyed at the end of the block.
        auto defaults = open();
        for (auto it = values.begin(); it != values.end(); ++it) defaults->set(it.key(), it.value());
    }
    auto reopened = open();
    EXPECT_TRUE(reopened->loadError().isEmpty());
    for (auto it = values.begin(); it != values.end(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        const QVariant back = reopened->object(it.key());
        // Compared separately, because QVariant counts numbers of different types as equal: an int
        // 2 would pass for the double 2.0.
        EXPECT_EQ(back.metaType(), it.value().metaType());
        EXPECT_EQ(back, it.value());
    }
    const QVariantList list = reopened->dictionaryValue(u"dictionary"_s)->value(u"list"_s).toList();
    ASSERT_EQ(list.size(), 5);
    EXPECT_EQ(list[0].metaType(), QMetaType::fromType<int>());
    EXPECT_EQ(list[2].metaType(), QMetaType::fromType<double>());
    EXPECT_EQ(list[3].metaType(), QMetaType::fromType<QByteArray>());
    EXPECT_EQ(list[4].toMap().value(u"deep"_s).metaType(), QMetaType::fromType<QDateTime>());
}

TEST_F(UserDefaultsTest, AbsentIsToldApartFromEmpty) {
    {
        auto defaults = open();
        defaults->set(u"emptyString"_s, QString());
        defaults->set(u"emptyArray"_s, QStringList{});
        defaults->set(u"gone"_s, 1);
        defaults->removeObject(u"gone"_s);
        defaults->set(u"alsoGone"_s, 1);
        // An invalid QVariant removes the key, whereas the null QString above is stored as an
        // empty text.
        defaults->set(u"alsoGone"_s, QVariant());
    }
    auto defaults = open();
    EXPECT_FALSE(defaults->object(u"absent"_s).isValid());
    EXPECT_FALSE(defaults->hasStoredValue(u"absent"_s));
    EXPECT_EQ(defaults->stringValue(u"absent"_s), std::nullopt);
    EXPECT_EQ(defaults->stringArray(u"absent"_s), std::nullopt);
    EXPECT_EQ(defaults->stringValue(u"emptyString"_s), u""_s);
    EXPECT_EQ(defaults->stringArray(u"emptyArray"_s), QStringList{});
    EXPECT_FALSE(defaults->hasStoredValue(u"gone"_s));
    EXPECT_FALSE(defaults->hasStoredValue(u"alsoGone"_s));
    EXPECT_FALSE(fileContents().contains(u"gone"_s));
}

TEST_F(UserDefaultsTest, RegisteredDefaultsAreReadButNeverWritten) {
    auto defaults = open();
    // Registered values are a layer beneath the stored ones. Setting "de" covers the registered
    // "en" and removing it uncovers "en" again, while hasStoredValue looks at the stored layer
    // only.
    defaults->registerDefaults({{u"isEnabled"_s, true}, {u"SelectedLanguage"_s, u"en"_s}});
    defaults->set(u"other"_s, 1);
    EXPECT_TRUE(defaults->boolValue(u"isEnabled"_s));
    EXPECT_FALSE(defaults->hasStoredValue(u"isEnabled"_s));

    defaults->set(u"SelectedLanguage"_s, u"de"_s);
    EXPECT_EQ(defaults->stringValue(u"SelectedLanguage"_s), u"de"_s);
    defaults->removeObject(u"SelectedLanguage"_s);
    EXPECT_EQ(defaults->stringValue(u"SelectedLanguage"_s), u"en"_s);

    ASSERT_TRUE(defaults->synchronize());
    const QJsonObject file = fileContents();
    EXPECT_TRUE(file.contains(u"other"_s));
    EXPECT_FALSE(file.contains(u"isEnabled"_s));
    EXPECT_FALSE(file.contains(u"SelectedLanguage"_s));
    // Registration belongs to one store object, so a newly opened store knows nothing of it.
    EXPECT_FALSE(open()->object(u"isEnabled"_s).isValid());
}

TEST_F(UserDefaultsTest, ABurstOfChangesIsWrittenOnceTheEventLoopRuns) {
    auto defaults = open();
    defaults->set(u"first"_s, 1);
    for (int i = 0; i < 20; ++i) defaults->set(u"counter"_s, i);
    defaults->removeObject(u"first"_s);
    // Nothing has reached the file while the burst runs; a store opened meanwhile sees it all.
    EXPECT_FALSE(QFile::exists(path()));
    // The loop ends at 19. The second store sees that value although the file did not exist a line
    // earlier, so opening a store must take in the pending changes of another one on the same
    // path.
    EXPECT_EQ(open()->integerValue(u"counter"_s), 19);

    // One more change after the second store was opened, so that there is again something pending
    // that only the event loop will write.
    defaults->set(u"later"_s, u"x"_s);
    QTRY_VERIFY_WITH_TIMEOUT(fileContents().contains(u"later"_s), 60000);
    const QJsonObject file = fileContents();
    EXPECT_FALSE(file.contains(u"first"_s));
    EXPECT_TRUE(file.contains(u"counter"_s));
}

// Setting the value a key already holds writes nothing; a new value or a new type does.
TEST_F(UserDefaultsTest, TheSameValueAgainIsNotWritten) {
    auto defaults = open();
    defaults->set(u"prompt"_s, u"Hello."_s);
    defaults->set(u"count"_s, 1);
    // Writes the starting state, so that the inodes compared below differ only because of the case
    // being tried.
    ASSERT_TRUE(defaults->synchronize());
    // Every write puts a new file in place.
    const auto inode = [&] {
        // Returns 0 when there is no file.
        struct stat st {};
        return ::stat(QFile::encodeName(path()).constData(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    // The cases share one store and build on each other. The last one replaces the int 1 by the
    // double 1.0, which are equal as QVariants, so the store has to compare types as well to
    // notice the change.
    struct Case {
        const char* name;
        QString key;
        QVariant value;
        bool written;
    } const cases[] = {
        {"the same text", u"prompt"_s, u"Hello."_s, false},
        {"the same number", u"count"_s, 1, false},
        {"another text", u"prompt"_s, u"Hi."_s, true},
        {"the same number as another type", u"count"_s, 1.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = inode();
        QSignalSpy changed(defaults.get(), &UserDefaults::valueChanged);
        defaults->set(c.key, c.value);
        EXPECT_EQ(changed.count(), 1);  // the change signal comes either way
        // Must succeed even when nothing needed writing.
        ASSERT_TRUE(defaults->synchronize());
        EXPECT_EQ(inode() != before, c.written);
        const QVariant reread = open()->object(c.key);
        EXPECT_EQ(reread, c.value);
        EXPECT_EQ(reread.metaType(), c.value.metaType());
    }
}

TEST_F(UserDefaultsTest, CorruptFileIsMovedAsideAndReported) {
    quillsong::LogSink::install();
    // Cut off in the middle of "true", so the file as a whole does not parse.
    const QByteArray garbage = "{\"isEnabled\": {\"type\": \"bool\", \"value\": tru";
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(garbage);
    }
    auto defaults = open();
    EXPECT_FALSE(defaults->loadError().isEmpty());
    // Exactly one file must match, and the load error must name it so that the user can find the
    // old settings.
    const QStringList aside = QDir(m_dir.path()).entryList({u"settings.json.corrupt-*"_s}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_TRUE(defaults->loadError().contains(aside[0]));
    QFile kept(m_dir.path() + u'/' + aside[0]);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), garbage);

    // The store goes on working with a fresh file; the damaged one stays aside.
    defaults->set(u"isEnabled"_s, false);
    EXPECT_TRUE(open()->hasStoredValue(u"isEnabled"_s));
    EXPECT_TRUE(QFile::exists(kept.fileName()));

    bool logged = false;
    // The same text as the load error must also be in the log, at error level.
    for (const auto& entry : quillsong::LogSink::readRecentRuns(1))
        logged |= entry.level == quillsong::LogLevel::Error && entry.message == defaults->loadError();
    EXPECT_TRUE(logged);
}

TEST_F(UserDefaultsTest, UnreadableEntryIsKeptWhileTheRestLoads) {
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // One entry is readable and the other has a type this store does not know. That is not a
        // load error; the entry just reads as absent.
        file.write(R"({"good": {"type": "int", "value": 3},
                      "future": {"type": "someNewType", "value": [1, 2]}})");
    }
    {
        auto defaults = open();
        EXPECT_TRUE(defaults->loadError().isEmpty());
        EXPECT_EQ(defaults->integerValue(u"good"_s), 3);
        EXPECT_FALSE(defaults->object(u"future"_s).isValid());
        // Forces the file to be rewritten, which is when an entry the store could not read would
        // be lost if it were not carried along.
        defaults->set(u"good"_s, 4);
    }
    EXPECT_EQ(fileContents().value(u"future"_s).toObject().value(u"type"_s).toString(), u"someNewType"_s);
}

TEST_F(UserDefaultsTest, IntegersOutOfRangeAreUnreadableNotConverted) {
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Each of these is a whole number at or beyond the limit of its declared type; 2147483648,
        // for instance, is one more than an int can hold. Wrapping or clamping would give a
        // plausible but wrong setting, so such entries read as absent.
        file.write(R"({"int64Max": {"type": "int64", "value": 9223372036854775807},
                      "int64Over": {"type": "int64", "value": 9223372036854775808},
                      "int64Min": {"type": "int64", "value": -9223372036854775808},
                      "uint64Over": {"type": "uint64", "value": 18446744073709551616},
                      "intOver": {"type": "int", "value": 2147483648},
                      "uintNegative": {"type": "uint", "value": -1}})");
    }
    auto defaults = open();
    // 2^63 - 1 is no double: it reads as 2^63, which no qint64 holds.
    for (const QString& key : {u"int64Max"_s, u"int64Over"_s, u"uint64Over"_s, u"intOver"_s, u"uintNegative"_s})
        EXPECT_FALSE(defaults->object(key).isValid()) << key.toStdString();
    // -2^63 is exactly representable as a double, so unlike the largest qint64 it comes through
    // unchanged.
    EXPECT_EQ(defaults->object(u"int64Min"_s).toLongLong(), std::numeric_limits<qint64>::min());
}

// The range has to be checked on the double, because converting one that does not fit the integer
// type is undefined in C++. The lower limit is included and the upper power of two is not. Just
// below 2^63 doubles lie 1024 apart, so the largest one accepted is 2^63 - 1024. Fractions, NaN
// and infinity give no value.
TEST(WholeNumber, RangeIsCheckedBeforeConverting) {
    using quillsong::wholeNumberAs;
    EXPECT_EQ(wholeNumberAs<qint64>(9223372036854775808.0), std::nullopt);  // 2^63
    EXPECT_EQ(wholeNumberAs<qint64>(-9223372036854775808.0), std::numeric_limits<qint64>::min());
    EXPECT_EQ(wholeNumberAs<qint64>(9223372036854774784.0), 9223372036854774784LL);  // the largest below 2^63
    EXPECT_EQ(wholeNumberAs<quint64>(18446744073709551616.0), std::nullopt);         // 2^64
    EXPECT_EQ(wholeNumberAs<quint64>(-1.0), std::nullopt);
    EXPECT_EQ(wholeNumberAs<int>(2147483647.0), 2147483647);
    EXPECT_EQ(wholeNumberAs<int>(2147483648.0), std::nullopt);
    EXPECT_EQ(wholeNumberAs<int>(1.5), std::nullopt);
    EXPECT_EQ(wholeNumberAs<int>(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
    EXPECT_EQ(wholeNumberAs<int>(std::numeric_limits<double>::infinity()), std::nullopt);
}

TEST_F(UserDefaultsTest, FailedWriteKeepsTheValueInMemory) {
    // A plain file stands where the folder would have to be, so the write fails even for a user
    // whom permissions would not stop.
    QFile blocker(m_dir.path() + u"/notAFolder"_s);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    UserDefaults defaults(blocker.fileName() + u"/settings.json"_s);
    defaults.set(u"key"_s, u"value"_s);
    EXPECT_EQ(defaults.stringValue(u"key"_s), u"value"_s);
    // The failure is reported here and not by set, which has already made the value readable.
    EXPECT_FALSE(defaults.synchronize());
}

TEST_F(UserDefaultsTest, ChangeSignalNamesEachKey) {
    auto defaults = open();
    QSignalSpy spy(defaults.get(), &UserDefaults::valueChanged);
    defaults->set(u"a"_s, 1);
    defaults->set(u"b"_s, u"x"_s);
    defaults->removeObject(u"a"_s);
    defaults->set(u"b"_s, QVariant());
    QStringList keys;
    // The first argument of the signal is the key. Both ways of removing a value, removeObject and
    // an invalid QVariant, signal just as setting one does.
    for (const auto& arguments : spy) keys << arguments.at(0).toString();
    EXPECT_EQ(keys, (QStringList{u"a"_s, u"b"_s, u"a"_s, u"b"_s}));
}

TEST_F(UserDefaultsTest, TypedReadersFollowThePlatformConventions) {
    // One stored value and what each typed reader must make of it; an empty optional means that
    // the reader gives no value.
    struct Case {
        QVariant stored;
        bool boolean;
        qint64 integer;
        double real;
        std::optional<QString> text;
        std::optional<QStringList> strings;
    };
    // Numbers are true unless zero, and 2.75 is cut to 2 as an integer. Texts are true only for
    // words such as YES or True and for "1", so "42" is false although it reads as 42. " 7.9 " is
    // parsed without its spaces but returned with them. Bytes are never taken as text or number,
    // and a list with one element that is not a text gives no string list, while an empty list
    // gives an empty one.
    const QList<Case> cases = {
        {true, true, 1, 1.0, u"1"_s, {}},
        {false, false, 0, 0.0, u"0"_s, {}},
        {0, false, 0, 0.0, u"0"_s, {}},
        {-3, true, -3, -3.0, u"-3"_s, {}},
        {2.75, true, 2, 2.75, u"2.75"_s, {}},
        {0.0, false, 0, 0.0, u"0"_s, {}},
        {u"YES"_s, true, 0, 0.0, u"YES"_s, {}},
        {u"True"_s, true, 0, 0.0, u"True"_s, {}},
        {u"1"_s, true, 1, 1.0, u"1"_s, {}},
        {u"no"_s, false, 0, 0.0, u"no"_s, {}},
        {u"42"_s, false, 42, 42.0, u"42"_s, {}},
        {u" 7.9 "_s, false, 7, 7.9, u" 7.9 "_s, {}},
        {u""_s, false, 0, 0.0, u""_s, {}},
        {QByteArray("1"), false, 0, 0.0, {}, {}},
        {QVariantList{u"a"_s, u"b"_s}, false, 0, 0.0, {}, QStringList{u"a"_s, u"b"_s}},
        {QVariantList{u"a"_s, 1}, false, 0, 0.0, {}, {}},
        {QStringList{}, false, 0, 0.0, {}, QStringList{}},
        {QVariantMap{{u"k"_s, 1}}, false, 0, 0.0, {}, {}},
    };
    auto defaults = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(QDebug::toString(c.stored).toStdString());
        defaults->set(u"k"_s, c.stored);
        EXPECT_EQ(defaults->boolValue(u"k"_s), c.boolean);
        EXPECT_EQ(defaults->integerValue(u"k"_s), c.integer);
        EXPECT_DOUBLE_EQ(defaults->doubleValue(u"k"_s), c.real);
        EXPECT_EQ(defaults->stringValue(u"k"_s), c.text);
        EXPECT_EQ(defaults->stringArray(u"k"_s), c.strings);
    }
    // Bytes are returned by the reader meant for them, and the dictionary and array readers give
    // no value instead of an empty container.
    defaults->set(u"k"_s, QByteArray("raw"));
    EXPECT_EQ(defaults->dataValue(u"k"_s), QByteArray("raw"));
    EXPECT_EQ(defaults->dictionaryValue(u"k"_s), std::nullopt);
    EXPECT_EQ(defaults->arrayValue(u"k"_s), std::nullopt);
}
