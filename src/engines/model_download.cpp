#include "engines/model_download.h"

#include <QCoroNetworkReply>
#include <QCoroSignal>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSaveFile>
#include <cmath>

namespace quillsong {

std::optional<double> ProgressThrottle::offer(double fraction, qint64 nowMs) {
    if (nowMs - m_lastTimeMs < 500) return std::nullopt;
    const double value = std::round(fraction * 100.0) / 100.0;  // std::round: halves away from zero
    if (std::abs(value - m_lastValue) < 0.01 - 1e-9) return std::nullopt;
    m_lastTimeMs = nowMs;
    m_lastValue = value;
    return value;
}

QCoro::Task<DownloadOutcome> downloadToFile(QNetworkAccessManager& network, QUrl url, QString destinationPath,
                                            std::function<void(double)> onProgress, CancellationToken token) {
    DownloadOutcome outcome;
    if (token.isCancelled()) {
        outcome.cancelled = true;
        outcome.error = QStringLiteral("cancelled");
        co_return outcome;
    }
    QDir().mkpath(QFileInfo(destinationPath).absolutePath());
    QSaveFile file(destinationPath);
    if (!file.open(QIODevice::WriteOnly)) {
        outcome.error = file.errorString();
        co_return outcome;
    }

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = network.get(request);
    QPointer<QNetworkReply> guard(reply);
    token.onCancel([guard] {
        QMetaObject::invokeMethod(
            guard.data(),
            [guard] {
                if (guard) guard->abort();
            },
            Qt::QueuedConnection);
    });

    bool writeFailed = false;
    qint64 written = 0;
    auto drain = [&] {
        const QByteArray chunk = reply->readAll();
        if (chunk.isEmpty() || writeFailed) return;
        if (file.write(chunk) != chunk.size()) {
            writeFailed = true;
            reply->abort();
            return;
        }
        written += chunk.size();
    };
    QElapsedTimer clock;
    clock.start();
    ProgressThrottle throttle(0);
    QObject::connect(reply, &QIODevice::readyRead, reply, drain);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [&](qint64 received, qint64 total) {
        if (total <= 0 || !onProgress) return;
        if (auto value = throttle.offer(static_cast<double>(received) / total, clock.elapsed())) onProgress(*value);
    });

    if (!reply->isFinished()) co_await qCoro(reply, &QNetworkReply::finished);
    drain();

    outcome.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QVariant lengthHeader = reply->header(QNetworkRequest::ContentLengthHeader);
    if (token.isCancelled()) {
        outcome.cancelled = true;
        outcome.error = QStringLiteral("cancelled");
    } else if (writeFailed) {
        outcome.error = QStringLiteral("Could not write the download: %1").arg(file.errorString());
    } else if (outcome.httpStatus != 0 && (outcome.httpStatus < 200 || outcome.httpStatus > 299)) {
        outcome.error = QStringLiteral("Bad server response (HTTP %1)").arg(outcome.httpStatus);
    } else if (reply->error() != QNetworkReply::NoError) {
        outcome.error = reply->errorString();
    } else if (outcome.httpStatus == 0) {
        outcome.error = QStringLiteral("No answer from the server");
    } else if (lengthHeader.isValid() && lengthHeader.toLongLong() != written) {
        outcome.error =
            QStringLiteral("The download ended early (%1 of %2 bytes)").arg(written).arg(lengthHeader.toLongLong());
    } else if (!file.commit()) {
        outcome.error = QStringLiteral("Could not store the download: %1").arg(file.errorString());
    } else {
        outcome.ok = true;
    }
    QObject::disconnect(reply, nullptr, nullptr, nullptr);
    reply->deleteLater();
    co_return outcome;  // an uncommitted QSaveFile removes its temporary file
}

}  // namespace quillsong
