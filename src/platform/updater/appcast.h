#pragma once
// The update feed: an RSS "appcast" whose items each describe one release, in the
// form the Sparkle updater made common:
//
//   <rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
//     <channel><link>https://example.com/quillsong</link>
//       <item><title>Quillsong 1.4</title>
//         <link>https://example.com/quillsong/download</link>
//         <sparkle:version>1.4.0</sparkle:version>
//         <sparkle:shortVersionString>1.4</sparkle:shortVersionString>
//         <enclosure url="https://example.com/quillsong-1.4.tar.gz" sparkle:os="linux"/>
//       </item>
//     </channel>
//   </rss>
//
// The feed is only read: nothing it names is downloaded or run. Of its links only
// http and https ones are kept, for the user to open in the browser.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace quillsong::updater {

struct AppcastItem {
    QString title;
    QString version;         // compared with the running version
    QString displayVersion;  // shortVersionString, else the version
    QUrl downloadPage;       // the item's link, else the channel's, else the enclosure's; may be empty
};

struct Appcast {
    QList<AppcastItem> items;  // in feed order; items for other systems or without a version left out
};

// Throws nothing: nullopt with `error` set when the bytes are not an appcast.
std::optional<Appcast> parseAppcast(const QByteArray& xml, QString* error);

// Orders version texts the way release numbers read: numeric parts by value
// ("1.10" > "1.9"), missing parts as zero ("1.2" == "1.2.0"), a pre-release tag
// below its release ("1.2b1" < "1.2"), build metadata after '+' ignored.
// Negative, zero or positive.
int compareVersions(const QString& a, const QString& b);

// The item with the highest version, or none.
std::optional<AppcastItem> newestItem(const Appcast& appcast);

}  // namespace quillsong::updater
