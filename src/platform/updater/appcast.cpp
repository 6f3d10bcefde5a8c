#include "platform/updater/appcast.h"

#include <QXmlStreamReader>

#include <variant>

namespace quillsong::updater {
namespace {

const QString kSparkleNamespace = QStringLiteral("http://www.andymatuschak.org/xml-namespaces/sparkle");

QUrl webLink(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return {};
    const QString scheme = url.scheme().toLower();
    return scheme == u"https" || scheme == u"http" ? url : QUrl();
}

using Part = std::variant<quint64, QString>;

// "1.2.10b3+build7" -> 1, 2, 10, "b", 3
QList<Part> versionParts(const QString& version) {
    QList<Part> parts;
    const QString text = version.section(u'+', 0, 0).trimmed();
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        if (c.isDigit()) {
            quint64 value = 0;
            while (i < text.size() && text[i].isDigit()) {
                value = value * 10 + quint64(text[i].digitValue());
                if (value > (quint64(1) << 53)) value = quint64(1) << 53;  // absurdly long numbers saturate
                ++i;
            }
            parts.append(value);
        } else if (c.isLetter()) {
            const qsizetype start = i;
            while (i < text.size() && text[i].isLetter()) ++i;
            parts.append(text.mid(start, i - start).toLower());
        } else {
            ++i;  // '.', '-', '_' and other separators
        }
    }
    return parts;
}

// A version that goes on past the other: bigger when what follows is a non-zero
// number, smaller when it is a pre-release tag, equal when only zeros follow.
int tailSign(const QList<Part>& parts, qsizetype from) {
    for (qsizetype i = from; i < parts.size(); ++i) {
        if (std::holds_alternative<QString>(parts[i])) return -1;
        if (std::get<quint64>(parts[i]) != 0) return 1;
    }
    return 0;
}

}  // namespace

int compareVersions(const QString& a, const QString& b) {
    const QList<Part> pa = versionParts(a);
    const QList<Part> pb = versionParts(b);
    const qsizetype common = std::min(pa.size(), pb.size());
    for (qsizetype i = 0; i < common; ++i) {
        const bool na = std::holds_alternative<quint64>(pa[i]);
        const bool nb = std::holds_alternative<quint64>(pb[i]);
        if (na && nb) {
            const quint64 x = std::get<quint64>(pa[i]), y = std::get<quint64>(pb[i]);
            if (x != y) return x < y ? -1 : 1;
        } else if (!na && !nb) {
            const int c = std::get<QString>(pa[i]).compare(std::get<QString>(pb[i]));
            if (c != 0) return c < 0 ? -1 : 1;
        } else {
            return na ? 1 : -1;  // "1.2.1" is past "1.2b"
        }
    }
    if (pa.size() > common) return tailSign(pa, common);
    if (pb.size() > common) return -tailSign(pb, common);
    return 0;
}

std::optional<Appcast> parseAppcast(const QByteArray& xml, QString* error) {
    auto fail = [error](const QString& why) {
        if (error) *error = why;
        return std::nullopt;
    };
    QXmlStreamReader reader(xml);
    // No document type, hence no entities of its own to expand.
    Appcast appcast;
    bool sawRss = false, sawChannel = false;
    QUrl channelLink;
    QList<QUrl> itemLinks;  // the item's own link, in step with appcast.items
    std::optional<AppcastItem> item;
    QUrl itemLink, enclosureLink;
    QString enclosureVersion, enclosureShortVersion;
    bool itemForOtherSystem = false;
    int depth = 0;
    int itemDepth = -1;

    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::DTD) return fail(QStringLiteral("the feed declares a document type"));
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            const QStringView name = reader.name();
            const bool sparkle = reader.namespaceUri() == kSparkleNamespace;
            if (depth == 1) {
                if (name != u"rss") return fail(QStringLiteral("the feed is not an RSS document"));
                sawRss = true;
            } else if (depth == 2 && name == u"channel") {
                sawChannel = true;
            } else if (depth == 3 && name == u"item" && sawChannel) {
                item = AppcastItem{};
                itemDepth = depth;
                itemLink.clear();
                enclosureLink.clear();
                enclosureVersion.clear();
                enclosureShortVersion.clear();
                itemForOtherSystem = false;
            } else if (depth == 3 && name == u"link" && !sparkle) {
                channelLink = webLink(reader.readElementText(QXmlStreamReader::SkipChildElements));
                --depth;
            } else if (item && depth == itemDepth + 1) {
                if (name == u"enclosure") {
                    const QXmlStreamAttributes attributes = reader.attributes();
                    enclosureLink = webLink(attributes.value(QStringLiteral("url")).toString());
                    enclosureVersion =
                        attributes.value(kSparkleNamespace, QStringLiteral("version")).toString().trimmed();
                    enclosureShortVersion =
                        attributes.value(kSparkleNamespace, QStringLiteral("shortVersionString")).toString().trimmed();
                    const QString os = attributes.value(kSparkleNamespace, QStringLiteral("os")).toString();
                    if (!os.isEmpty() && os.compare(u"linux", Qt::CaseInsensitive) != 0) itemForOtherSystem = true;
                } else if (name == u"title" && !sparkle) {
                    item->title = reader.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
                    --depth;
                } else if (name == u"link" && !sparkle) {
                    itemLink = webLink(reader.readElementText(QXmlStreamReader::SkipChildElements));
                    --depth;
                } else if (sparkle && name == u"version") {
                    item->version = reader.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
                    --depth;
                } else if (sparkle && name == u"shortVersionString") {
                    item->displayVersion = reader.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
                    --depth;
                } else if (sparkle && name == u"os") {
                    const QString os = reader.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
                    if (os.compare(u"linux", Qt::CaseInsensitive) != 0) itemForOtherSystem = true;
                    --depth;
                }
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (item && depth == itemDepth) {
                if (item->version.isEmpty()) item->version = enclosureVersion;
                if (item->displayVersion.isEmpty()) item->displayVersion = enclosureShortVersion;
                if (item->displayVersion.isEmpty()) item->displayVersion = item->version;
                if (!item->version.isEmpty() && !itemForOtherSystem) {
                    item->downloadPage = enclosureLink;  // the channel link is filled in below
                    appcast.items.append(*item);
                    itemLinks.append(itemLink);
                }
                item.reset();
                itemDepth = -1;
            }
            --depth;
        }
    }
    if (reader.hasError()) return fail(QStringLiteral("the feed is not well-formed XML: %1").arg(reader.errorString()));
    if (!sawRss || !sawChannel) return fail(QStringLiteral("the feed has no RSS channel"));
    for (qsizetype i = 0; i < appcast.items.size(); ++i) {
        AppcastItem& entry = appcast.items[i];
        if (!itemLinks[i].isEmpty()) entry.downloadPage = itemLinks[i];
        else if (!channelLink.isEmpty()) entry.downloadPage = channelLink;
    }
    return appcast;
}

std::optional<AppcastItem> newestItem(const Appcast& appcast) {
    std::optional<AppcastItem> newest;
    for (const AppcastItem& item : appcast.items)
        if (!newest || compareVersions(item.version, newest->version) > 0) newest = item;
    return newest;
}

}  // namespace quillsong::updater
