#include "platform/updater/appcast.h"

#include <gtest/gtest.h>

using namespace quillsong::updater;
using namespace Qt::StringLiterals;

TEST(Appcast, VersionOrder) {
    struct Case {
        const char *a, *b;
        int expected;
    };
    const Case cases[] = {
        {"1.2.0", "1.2.0", 0},
        {"1.10", "1.9", 1},
        {"1.2", "1.2.0", 0},
        {"1.2.1", "1.2", 1},
        {"2.0", "10.0", -1},
        {"1.2b1", "1.2", -1},
        {"1.2-beta", "1.2", -1},
        {"1.2b2", "1.2b10", -1},
        {"1.2.1", "1.2b", 1},
        {"1.2+build9", "1.2", 0},
        {"v1.3", "v1.2.9", 1},
        {"1.2rc1", "1.2beta3", 1},
        {"", "0", 0},
        {"99999999999999999999", "1", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.expected)
            << c.a << " vs " << c.b;
        EXPECT_EQ(compareVersions(QString::fromLatin1(c.b), QString::fromLatin1(c.a)), -c.expected)
            << c.b << " vs " << c.a;
    }
}

TEST(Appcast, ReadsReleasesAndKeepsOnlyWebLinks) {
    const QByteArray feed = R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
  <channel>
    <title>Quillsong</title>
    <link>https://example.com/quillsong</link>
    <item>
      <title>Quillsong 2.1</title>
      <sparkle:version>2.1.0</sparkle:version>
      <sparkle:shortVersionString>2.1</sparkle:shortVersionString>
      <link>https://example.com/quillsong/2.1</link>
      <enclosure url="https://example.com/q-2.1.tar.gz" sparkle:os="linux" length="1" type="application/octet-stream"/>
    </item>
    <item>
      <title>Only for another system</title>
      <enclosure url="https://example.com/q-9.dmg" sparkle:version="9.0" sparkle:os="macos"/>
    </item>
    <item>
      <title>Version in the enclosure, a link that is not a web page</title>
      <link>javascript:alert(1)</link>
      <enclosure url="file:///etc/passwd" sparkle:version="2.2" sparkle:shortVersionString="2.2 beta"/>
    </item>
    <item><title>No version at all</title></item>
  </channel>
</rss>)";
    QString error;
    const auto appcast = parseAppcast(feed, &error);
    ASSERT_TRUE(appcast) << error.toStdString();
    ASSERT_EQ(appcast->items.size(), 2);
    EXPECT_EQ(appcast->items[0].title, u"Quillsong 2.1"_s);
    EXPECT_EQ(appcast->items[0].version, u"2.1.0"_s);
    EXPECT_EQ(appcast->items[0].displayVersion, u"2.1"_s);
    EXPECT_EQ(appcast->items[0].downloadPage, QUrl(u"https://example.com/quillsong/2.1"_s));
    EXPECT_EQ(appcast->items[1].version, u"2.2"_s);
    EXPECT_EQ(appcast->items[1].displayVersion, u"2.2 beta"_s);
    EXPECT_EQ(appcast->items[1].downloadPage, QUrl(u"https://example.com/quillsong"_s)) << "falls back to the channel";
    EXPECT_EQ(newestItem(*appcast)->version, u"2.2"_s);

    const QList<QByteArray> broken = {
        "",
        "<rss><channel><item>",
        "<html><body>Not found</body></html>",
        "<rss version=\"2.0\"></rss>",
        // Entity expansion is refused with the document type that would declare it.
        "<!DOCTYPE rss [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
        "\"&a;&a;&a;&a;&a;\">]><rss><channel><title>&b;</title></channel></rss>",
    };
    for (const QByteArray& bytes : broken) {
        error.clear();
        EXPECT_FALSE(parseAppcast(bytes, &error)) << bytes.constData();
        EXPECT_FALSE(error.isEmpty());
    }
}
