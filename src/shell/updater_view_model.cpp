#include "shell/updater_view_model.h"

#include "model/settings/settings_keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"

#include <QPointer>

#ifndef QUILLSONG_UPDATE_FEED_URL
#define QUILLSONG_UPDATE_FEED_URL "https://quellstone.com/quillsong/linux/appcast.xml"
#endif

namespace quillsong {
namespace {

using Kind = updater::UpdateCheckResult::Kind;

const Log& updaterViewModelLog() {
    static const Log log("UpdaterViewModel");
    return log;
}

// Feed texts are shown as they are, but a release number is not a page of text.
QString shortened(const QString& text) {
    constexpr qsizetype kMax = 64;
    const QString simple = text.simplified();
    return simple.size() <= kMax ? simple : simple.left(kMax) + QStringLiteral("…");
}

}  // namespace

QUrl UpdaterViewModel::builtInFeedUrl() { return QUrl(QStringLiteral(QUILLSONG_UPDATE_FEED_URL)); }

UpdaterViewModel::UpdaterViewModel(Environment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment)) {
    const QVariant stored = m_env.defaults ? m_env.defaults->object(settings::autoUpdateCheck) : QVariant();
    m_autoUpdateCheck = stored.isValid() ? m_env.defaults->boolValue(settings::autoUpdateCheck) : true;
    m_schedule.setInterval(updateCheckIntervalSeconds * 1000);
    connect(&m_schedule, &QTimer::timeout, this, &UpdaterViewModel::checkForUpdatesInBackground);
    setAutomaticallyChecksForUpdates(m_autoUpdateCheck);
    refreshCanCheck();
}

UpdaterViewModel::~UpdaterViewModel() = default;

QUrl UpdaterViewModel::feedUrl() const {
    const QString stored = m_env.defaults
                               ? m_env.defaults->stringValue(settings::updaterFeedURL).value_or(QString()).trimmed()
                               : QString();
    return stored.isEmpty() ? m_env.defaultFeedUrl : QUrl(stored);
}

void UpdaterViewModel::setAutomaticallyChecksForUpdates(bool on) {
    if (on) m_schedule.start();
    else m_schedule.stop();
}

void UpdaterViewModel::setCanCheckForUpdates(bool can) {
    if (can == m_canCheckForUpdates) return;
    m_canCheckForUpdates = can;
    Q_EMIT canCheckForUpdatesChanged(can);
}

void UpdaterViewModel::refreshCanCheck() {
    setCanCheckForUpdates(!m_checking && updater::UpdateChecker::isUsableFeedUrl(feedUrl()));
}

void UpdaterViewModel::checkForUpdates() {
    if (!m_canCheckForUpdates) return;
    runCheck(true);
}

void UpdaterViewModel::checkForUpdatesInBackground() {
    if (m_checking || !updater::UpdateChecker::isUsableFeedUrl(feedUrl())) return;
    runCheck(false);
}

void UpdaterViewModel::checkAtStart() {
    if (automaticallyChecksForUpdates()) checkForUpdatesInBackground();
}

QCoro::Task<updater::UpdateCheckResult> UpdaterViewModel::runCheck(bool userInitiated) {
    if (m_checking) {
        updater::UpdateCheckResult refused;
        refused.error = QStringLiteral("An update check is already running");
        co_return refused;
    }
    m_checking = true;
    refreshCanCheck();
    const QUrl url = feedUrl();
    QPointer<UpdaterViewModel> self(this);
    updaterViewModelLog().info(
        QStringLiteral("Checking for updates (%1)").arg(userInitiated ? u"requested" : u"background"));
    auto checking = m_checker.check(url, m_env.currentVersion);
    const updater::UpdateCheckResult result = co_await std::move(checking);
    if (!self) co_return result;
    m_checking = false;
    refreshCanCheck();

    switch (result.kind) {
    case Kind::updateAvailable:
        updaterViewModelLog().notice(
            QStringLiteral("Update available: %1 (running %2)").arg(result.newest.version, m_env.currentVersion));
        break;
    case Kind::upToDate:
        updaterViewModelLog().info(QStringLiteral("No update: %1 is current").arg(m_env.currentVersion));
        break;
    case Kind::failed: updaterViewModelLog().error(QStringLiteral("Update check failed: %1").arg(result.error)); break;
    }
    if (userInitiated || result.kind == Kind::updateAvailable) {
        const UpdateNotice notice = noticeFor(result, m_env.currentVersion);
        const QUrl page = notice.downloadPage;
        auto open = [openUrl = m_env.openUrl, page] {
            if (openUrl && !page.isEmpty()) openUrl(page);
        };
        if (m_env.present) m_env.present(notice, open);
    }
    co_return result;
}

UpdateNotice UpdaterViewModel::noticeFor(const updater::UpdateCheckResult& result, const QString& currentVersion) {
    UpdateNotice notice;
    notice.kind = result.kind;
    switch (result.kind) {
    case Kind::updateAvailable:
        notice.title = QStringLiteral("A new version of Quillsong is available!");
        notice.downloadPage = result.newest.downloadPage;
        notice.text = QStringLiteral("Quillsong %1 is now available—you have %2.")
                          .arg(shortened(result.newest.displayVersion), currentVersion);
        if (!notice.downloadPage.isEmpty()) notice.text += QStringLiteral(" Would you like to open the download page?");
        break;
    case Kind::upToDate:
        notice.title = QStringLiteral("You’re up to date!");
        notice.text = QStringLiteral("Quillsong %1 is currently the newest version available.").arg(currentVersion);
        break;
    case Kind::failed:
        notice.title = QStringLiteral("Update Error!");
        notice.text =
            QStringLiteral("An error occurred in retrieving update information. Please try again later.\n\n") +
            result.error;
        break;
    }
    return notice;
}

}  // namespace quillsong
