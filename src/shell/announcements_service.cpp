#include "shell/announcements_service.h"

#include "model/settings/settings_keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/http/bounded_reply_body.h"

#include <QCoroNetworkReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>

#include <memory>

#ifndef QUILLSONG_SITE_URL
#define QUILLSONG_SITE_URL "https://quellstone.com"
#endif

namespace quillsong {

namespace Announcements {

std::optional<QList<RemoteAnnouncement>> decode(const QByteArray& body) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) return std::nullopt;
    QList<RemoteAnnouncement> feed;
    for (const QJsonValue& element : document.array()) {
        if (!element.isObject()) return std::nullopt;
        const QJsonObject object = element.toObject();
        auto required = [&object](const char* key) -> std::optional<QString> {
            const QJsonValue value = object.value(QLatin1String(key));
            return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
        };
        // Absent or null is no value; any other type spoils the feed.
        bool wrongType = false;
        auto optional = [&object, &wrongType](const char* key) -> std::optional<QString> {
            const QJsonValue value = object.value(QLatin1String(key));
            if (value.isUndefined() || value.isNull()) return std::nullopt;
            if (!value.isString()) wrongType = true;
            return value.toString();
        };
        RemoteAnnouncement announcement;
        const auto id = required("id");
        const auto title = required("title");
        if (!id || !title) return std::nullopt;
        announcement.id = *id;
        announcement.title = *title;
        announcement.description = optional("description");
        announcement.url = optional("url");
        announcement.startAt = optional("startAt");
        announcement.endAt = optional("endAt");
        if (wrongType) return std::nullopt;
        feed.append(announcement);
    }
    return feed;
}

namespace {
// Date and time with a zone designator, no fractional seconds: 2025-06-01T09:00:00Z.
std::optional<QDateTime> parseDate(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    static const QRegularExpression form(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:?\d\d)$)"));
    if (!form.match(*text).hasMatch()) return std::nullopt;
    const QDateTime date = QDateTime::fromString(*text, Qt::ISODate);
    return date.isValid() ? std::optional<QDateTime>(date) : std::nullopt;
}
}  // namespace

bool isActive(const RemoteAnnouncement& announcement, const QDateTime& now) {
    if (const auto start = parseDate(announcement.startAt); start && now < *start) return false;
    if (const auto end = parseDate(announcement.endAt); end && now > *end) return false;
    return true;
}

std::optional<RemoteAnnouncement> firstToShow(const QList<RemoteAnnouncement>& feed, const QStringList& dismissed,
                                              const QDateTime& now) {
    for (const RemoteAnnouncement& announcement : feed)
        if (!dismissed.contains(announcement.id) && isActive(announcement, now)) return announcement;
    return std::nullopt;
}

std::optional<QUrl> webLink(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"https" && scheme != u"http")) return std::nullopt;
    return url;
}

}  // namespace Announcements

QString AnnouncementsService::builtInSiteUrl() { return QStringLiteral(QUILLSONG_SITE_URL); }

AnnouncementsService::AnnouncementsService(Environment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment)) {
    if (!m_env.now) m_env.now = [] { return QDateTime::currentDateTimeUtc(); };
    m_timer.setInterval(refreshIntervalSeconds * 1000);
    connect(&m_timer, &QTimer::timeout, this, [this] { fetchAnnouncements(); });
}

QUrl AnnouncementsService::announcementsURL() const {
    const QString stored =
        m_env.defaults ? m_env.defaults->stringValue(settings::announcementsBaseURL).value_or(QString()).trimmed()
                       : QString();
    QString site = stored.isEmpty() ? m_env.siteUrl : stored;
    if (site.isEmpty()) return {};
    while (site.endsWith(u'/')) site.chop(1);
    return QUrl(site + QStringLiteral("/announcements.json"));
}

void AnnouncementsService::startFetching() {
    m_timer.stop();
    if (!announcementsURL().isValid()) return;
    m_timer.start();
    QTimer::singleShot(m_env.firstFetchDelayMs, this, [this] { fetchAnnouncements(); });
}

void AnnouncementsService::stopFetching() { m_timer.stop(); }

QStringList AnnouncementsService::dismissedIds() const {
    return m_env.defaults ? m_env.defaults->stringArray(settings::dismissedAnnouncementIds).value_or(QStringList())
                          : QStringList();
}

void AnnouncementsService::markDismissed(const QString& id) {
    if (!m_env.defaults) return;
    QStringList dismissed = dismissedIds();
    if (!dismissed.contains(id)) dismissed.append(id);
    while (dismissed.size() > maxDismissedToKeep) dismissed.removeFirst();
    m_env.defaults->set(settings::dismissedAnnouncementIds, dismissed);
}

QCoro::Task<void> AnnouncementsService::fetchAnnouncements() {
    const QUrl url = announcementsURL();
    if (!url.isValid()) co_return;
    QNetworkRequest request(url);
    request.setTransferTimeout(requestTimeoutMs);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QPointer<AnnouncementsService> self(this);
    QPointer<QNetworkReply> reply(m_network.get(request));
    // The body is bounded while it arrives, however the server frames it.
    auto bounded = std::make_unique<http::BoundedReplyBody>(reply, maxFeedBytes);
    co_await qCoro(reply.data()).waitForFinished();
    if (!self || !reply) co_return;
    reply->deleteLater();
    const QByteArray body = bounded->take();
    bounded.reset();
    // Transport failures end the poll (an oversized feed was aborted, too); HTTP error
    // statuses do not: whatever body came is handed to the decoder.
    if (reply->error() != QNetworkReply::NoError && reply->error() < QNetworkReply::ContentAccessDenied) co_return;
    if (body.isEmpty()) co_return;
    const auto feed = Announcements::decode(body);
    if (!feed) co_return;
    const auto chosen = Announcements::firstToShow(*feed, dismissedIds(), m_env.now());
    if (!chosen || !m_env.show) co_return;
    const QString id = chosen->id;
    m_env.show(chosen->title, chosen->description, Announcements::webLink(chosen->url), [self, id] {
        if (self) self->markDismissed(id);
    });
}

}  // namespace quillsong
