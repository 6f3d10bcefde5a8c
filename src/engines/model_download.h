#pragma once
#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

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

// Streams `url` into a temporary file next to `destinationPath` and renames it into
// place only when the whole body arrived: a non-2xx status (after redirects), a body
// shorter than its Content-Length, a network error or a cancel leaves no file behind
// (and an existing file at the destination untouched). A cancel aborts the transfer.
// `onProgress` receives the throttled fraction on the calling thread.
QCoro::Task<DownloadOutcome> downloadToFile(QNetworkAccessManager& network, QUrl url, QString destinationPath,
                                            std::function<void(double)> onProgress = {}, CancellationToken token = {});

}  // namespace quillsong
