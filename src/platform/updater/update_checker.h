#pragma once
// One look at the update feed: fetch it over HTTP(S), read it as an appcast and
// compare its newest release with the running version. The answer is data only; the
// feed's bytes are parsed and dropped, never saved or run.
#include "platform/updater/appcast.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;

namespace quillsong::updater {

struct UpdateCheckResult {
    enum class Kind { updateAvailable, upToDate, failed };
    Kind kind = Kind::failed;
    AppcastItem newest;  // updateAvailable: the release to offer; upToDate: the newest listed, if any
    QString error;       // failed: why, for the log and the user
};

class UpdateChecker : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 maxFeedBytes = 2 * 1024 * 1024;
    static constexpr int timeoutMs = 30000;

    explicit UpdateChecker(QObject* parent = nullptr);
    ~UpdateChecker() override;

    // Never throws: every failure is a result. The checker must outlive the check.
    QCoro::Task<UpdateCheckResult> check(QUrl feedUrl, QString currentVersion);

    // http and https URLs with a host only.
    static bool isUsableFeedUrl(const QUrl& url);

private:
    QNetworkAccessManager* m_network;
};

}  // namespace quillsong::updater
