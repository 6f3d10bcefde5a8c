#pragma once
#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "engines/model_file_check.h"
#include "platform/async/cancellation.h"

class QNetworkAccessManager;

namespace quillsong {

// Throttles download progress for the views: a value is published at most every
// 0.5 s and only when it moved by at least 0.01; values are whole hundredths
// (fraction × 100 rounded half away from zero, / 100).
class ProgressThrottle {
public:
    explicit ProgressThrottle(qint64 startMs) : m_lastTimeMs(startMs) {}
    // The value to publish now, or none.
    std::optional<double> offer(double fraction, qint64 nowMs);

private:
    qint64 m_lastTimeMs;
    double m_lastValue = 0.0;
};

struct DownloadOutcome {
    bool ok = false;
    bool cancelled = false;
    int httpStatus = 0;
    QString error;  // empty on success
};

// What a download must be to be kept. Every download here is a model: an answer
// without Content-Length or an HTML page is refused whatever the checks say.
struct DownloadChecks {
    std::optional<ModelFileKind> model;  // verified (ModelFileVerifier) before it is put in place
    qint64 maxBytes = 0;                 // a larger body is refused; 0 means no cap
    QByteArray sha256;                   // lower-case hex the body must hash to; empty: not pinned
    int stallTimeoutMs = 30000;          // a hop that sends no byte for this long fails
};

// The most a download of a model listed at `shownSize` ("142 MB", "1.5 GB") may
// bring: the size and a quarter, plus 16 MiB; 0 (no cap) when the size is unknown.
qint64 downloadCapForShownSize(const QString& shownSize);

// Streams `url` into a temporary file next to `destinationPath` and renames it into
// place only when the whole body arrived and passed `checks`: a non-2xx status (after
// redirects), a missing Content-Length, an HTML page, a body over the cap or shorter
// than its Content-Length, a model that fails its check, a body whose SHA-256 (taken
// while it streams) is not the pinned one, a network error or a cancel
// leaves no file behind (and an existing file at the destination untouched). A cancel
// aborts the transfer, and so does a server that sends nothing for the stall time-out.
// At most one read buffer of the body is held in memory. `onProgress` receives the throttled fraction of the final
// answer's length on the calling thread.
QCoro::Task<DownloadOutcome> downloadToFile(QNetworkAccessManager& network, QUrl url, QString destinationPath,
                                            std::function<void(double)> onProgress = {}, CancellationToken token = {},
                                            DownloadChecks checks = {});

// Where the engines' model files come from: the model library and the voice detector's
// model start their downloads through one. Held as this interface, the download side
// stays out of a program that only loads and transcribes (it then links no network
// library); the application gives a NetworkModelFetcher.
class ModelFetcher {
public:
    virtual ~ModelFetcher() = default;
    // As downloadToFile.
    virtual QCoro::Task<DownloadOutcome> fetch(QUrl url, QString destinationPath,
                                               std::function<void(double)> onProgress, CancellationToken token,
                                               DownloadChecks checks) = 0;
};

// downloadToFile over a network access manager of its own (made on the calling thread,
// which then runs its downloads).
class NetworkModelFetcher final : public ModelFetcher {
public:
    NetworkModelFetcher();
    ~NetworkModelFetcher() override;
    QCoro::Task<DownloadOutcome> fetch(QUrl url, QString destinationPath, std::function<void(double)> onProgress,
                                       CancellationToken token, DownloadChecks checks) override;

private:
    std::unique_ptr<QNetworkAccessManager> m_network;
};

}  // namespace quillsong
