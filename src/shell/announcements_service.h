#pragma once
// News from the maker without an update: a JSON feed ("/announcements.json" on the
// product's web site) polled while the main window is open; the first announcement
// that is due and not dismissed is shown as a floating card.
#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <optional>

namespace quillsong {

class UserDefaults;

struct RemoteAnnouncement {
    QString id;
    QString title;
    std::optional<QString> description;
    std::optional<QString> url;
    std::optional<QString> startAt;
    std::optional<QString> endAt;
};

namespace Announcements {
// The feed: a JSON array of objects with "id" and "title" texts and optional
// "description", "url", "startAt", "endAt" texts. One bad element rejects the feed.
std::optional<QList<RemoteAnnouncement>> decode(const QByteArray& body);
// Due at `now`: not before a parseable start, not after a parseable end (both inclusive).
bool isActive(const RemoteAnnouncement& announcement, const QDateTime& now);
// The first announcement of the feed that is not dismissed and is due.
std::optional<RemoteAnnouncement> firstToShow(const QList<RemoteAnnouncement>& feed, const QStringList& dismissed,
                                              const QDateTime& now);
// A link the card may open: http and https only.
std::optional<QUrl> webLink(const std::optional<QString>& text);
}  // namespace Announcements

class AnnouncementsService : public QObject {
    Q_OBJECT
public:
    static constexpr int refreshIntervalSeconds = 14400;
    // Enough for every announcement a feed plausibly holds at once, so a dismissed one
    // never comes back while newer ones are dismissed after it.
    static constexpr int maxDismissedToKeep = 50;
    static constexpr int requestTimeoutMs = 10000;
    static constexpr qint64 maxFeedBytes = 1024 * 1024;

    using Show = std::function<void(const QString& title, const std::optional<QString>& description,
                                    const std::optional<QUrl>& url, std::function<void()> onDismiss)>;
    struct Environment {
        UserDefaults* defaults = nullptr;
        QString siteUrl;  // scheme and host of the product's web site; empty: no polling
        Show show;
        std::function<QDateTime()> now;
        int firstFetchDelayMs = 5000;
    };
    // The product's web site (a build setting).
    static QString builtInSiteUrl();

    explicit AnnouncementsService(Environment environment, QObject* parent = nullptr);

    QUrl announcementsURL() const;
    // (Re)starts polling: a fetch after the first-fetch delay, then every 4 hours.
    void startFetching();
    // Stops the repeating poll (a first fetch already scheduled still runs).
    void stopFetching();
    bool isPolling() const { return m_timer.isActive(); }
    // One poll; every failure is silent.
    QCoro::Task<void> fetchAnnouncements();
    void markDismissed(const QString& id);
    QStringList dismissedIds() const;

private:
    Environment m_env;
    QNetworkAccessManager m_network;
    QTimer m_timer;
};

}  // namespace quillsong
