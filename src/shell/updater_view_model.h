#pragma once
// Software updates: reads the update feed (an appcast, see platform/updater), tells the
// user when a newer release is out and opens its download page in the browser on
// request. Nothing is downloaded or installed by the application itself; the user's
// package manager or the download page does that.
#include "platform/updater/update_checker.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>

namespace quillsong {

class UserDefaults;

struct UpdateNotice {
    updater::UpdateCheckResult::Kind kind = updater::UpdateCheckResult::Kind::failed;
    QString title;
    QString text;       // plain text
    QUrl downloadPage;  // set only for an available update with a web page
};

class UpdaterViewModel : public QObject {
    Q_OBJECT
public:
    static constexpr int updateCheckIntervalSeconds = 86400;

    using Presenter = std::function<void(const UpdateNotice& notice, std::function<void()> openDownloadPage)>;
    struct Environment {
        UserDefaults* defaults = nullptr;
        QUrl defaultFeedUrl;  // empty: no built-in feed
        QString currentVersion = QStringLiteral(QUILLSONG_VERSION);
        Presenter present;  // the application's: a non-modal message box (ui/shell)
        std::function<void(const QUrl&)> openUrl;
    };
    // The application's built-in feed (a build setting).
    static QUrl builtInFeedUrl();

    explicit UpdaterViewModel(Environment environment, QObject* parent = nullptr);
    ~UpdaterViewModel() override;

    // "autoUpdateCheck" as read at creation (absent: true).
    bool autoUpdateCheck() const { return m_autoUpdateCheck; }
    bool automaticallyChecksForUpdates() const { return m_schedule.isActive(); }
    // The settings page's switch: starts or stops the daily checks.
    void setAutomaticallyChecksForUpdates(bool on);

    // True while a check can be started: a usable feed and no check running.
    bool canCheckForUpdates() const { return m_canCheckForUpdates; }
    void setCanCheckForUpdates(bool can);
    QUrl feedUrl() const;

    // The user's check: its outcome is always shown.
    void checkForUpdates();
    // A check nobody asked for: shown only when a newer release is out.
    void checkForUpdatesInBackground();
    // The check at start: a background check, made only while the automatic checks
    // are on ("Check for updates automatically").
    void checkAtStart();
    // One check; `userInitiated` decides what is shown. Refused (a failed result)
    // while another check runs.
    QCoro::Task<updater::UpdateCheckResult> runCheck(bool userInitiated);

    static UpdateNotice noticeFor(const updater::UpdateCheckResult& result, const QString& currentVersion);

Q_SIGNALS:
    void canCheckForUpdatesChanged(bool can);

private:
    void refreshCanCheck();

    Environment m_env;
    updater::UpdateChecker m_checker;
    QTimer m_schedule;
    bool m_autoUpdateCheck = true;
    bool m_checking = false;
    bool m_canCheckForUpdates = false;
};

}  // namespace quillsong
