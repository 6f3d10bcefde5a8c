#include "platform/updater/update_checker.h"

#include "platform/http/bounded_reply_body.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace quillsong::updater {

UpdateChecker::UpdateChecker(QObject* parent) : QObject(parent), m_network(new QNetworkAccessManager(this)) {}

UpdateChecker::~UpdateChecker() = default;

bool UpdateChecker::isUsableFeedUrl(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == u"https" || scheme == u"http");
}

QCoro::Task<UpdateCheckResult> UpdateChecker::check(QUrl feedUrl, QString currentVersion) {
    UpdateCheckResult result;
    if (!isUsableFeedUrl(feedUrl)) {
        result.error = QStringLiteral("The update feed address is not an http or https URL");
        co_return result;
    }
    QNetworkRequest request(feedUrl);
    request.setTransferTimeout(timeoutMs);
    // Redirects may move to another host, never from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setRawHeader("Accept", "application/rss+xml, application/xml, text/xml");
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);

    // The reply goes with deleteLater (the coroutine resumes inside its own signal), or
    // with the network manager when the checker goes first.
    QPointer<QNetworkReply> reply(m_network->get(request));
    struct Release {
        QPointer<QNetworkReply>& reply;
        ~Release() {
            if (reply) reply->deleteLater();
        }
    } release{reply};
    // The body is bounded while it arrives, however the server frames it.
    http::BoundedReplyBody body(reply, maxFeedBytes);
    co_await qCoro(reply.data()).waitForFinished();
    if (!reply) {
        result.error = QStringLiteral("The update check was stopped");
        co_return result;
    }

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray feed = body.take();
    if (body.tooLarge()) {
        result.error = QStringLiteral("The update feed is larger than %1 bytes").arg(maxFeedBytes);
        co_return result;
    }
    if (status != 0 && (status < 200 || status > 299)) {
        result.error = QStringLiteral("The update server answered HTTP %1").arg(status);
        co_return result;
    }
    if (reply->error() != QNetworkReply::NoError) {
        result.error = QStringLiteral("The update feed could not be fetched: %1").arg(reply->errorString());
        co_return result;
    }
    QString parseError;
    const std::optional<Appcast> appcast = parseAppcast(feed, &parseError);
    if (!appcast) {
        result.error = QStringLiteral("The update feed could not be read: %1").arg(parseError);
        co_return result;
    }
    const std::optional<AppcastItem> newest = newestItem(*appcast);
    if (newest) result.newest = *newest;
    result.kind = newest && compareVersions(newest->version, currentVersion) > 0
                      ? UpdateCheckResult::Kind::updateAvailable
                      : UpdateCheckResult::Kind::upToDate;
    co_return result;
}

}  // namespace quillsong::updater
