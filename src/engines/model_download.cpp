#include "engines/model_download.h"

#include <QCoroNetworkReply>
#include <QCoroSignal>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engines/local_model_library.h"
#include "engines/model_file_verifier.h"
#include "engines/vad_model_manager.h"

namespace quillsong {

std::optional<double> ProgressThrottle::offer(double fraction, qint64 nowMs) {
    if (nowMs - m_lastTimeMs < 500) return std::nullopt;
    const double value = std::round(fraction * 100.0) / 100.0;  // std::round: halves away from zero
    if (std::abs(value - m_lastValue) < 0.01 - 1e-9) return std::nullopt;
    m_lastTimeMs = nowMs;
    m_lastValue = value;
    return value;
}

qint64 downloadCapForShownSize(const QString& shownSize) {
    static const QRegularExpression pattern(QStringLiteral("^\\s*([0-9]+(?:\\.[0-9]+)?)\\s*([KMG])i?B\\s*$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(shownSize);
    if (!match.hasMatch()) return 0;
    const QChar unit = match.captured(2).toUpper().at(0);
    const double scale = unit == u'K' ? 1e3 : unit == u'M' ? 1e6 : 1e9;
    return qint64(match.captured(1).toDouble() * scale * 1.25) + (qint64(16) << 20);
}

namespace {

constexpr qint64 kDownloadReadBufferBytes = 1024 * 1024;

// An HTML page where a model was expected (a login wall, an error page, a portal).
bool looksLikeHtml(const QByteArray& head) {
    const QByteArray start = head.trimmed().left(64).toLower();
    return start.startsWith("<!doctype") || start.startsWith("<html") || start.startsWith("<head") ||
           start.startsWith("<body") || start.startsWith("<?xml");
}

}  // namespace

QCoro::Task<DownloadOutcome> downloadToFile(QNetworkAccessManager& network, QUrl url, QString destinationPath,
                                            std::function<void(double)> onProgress, CancellationToken token,
                                            DownloadChecks checks) {
    DownloadOutcome outcome;
    if (token.isCancelled()) {
        outcome.cancelled = true;
        outcome.error = QStringLiteral("cancelled");
        co_return outcome;
    }
    const QFileInfo destination(destinationPath);
    QDir().mkpath(destination.absolutePath());
    QTemporaryFile file(
        QDir(destination.absolutePath()).filePath(QStringLiteral(".%1.XXXXXX.part").arg(destination.fileName())));
    if (!file.open()) {
        outcome.error = file.errorString();
        co_return outcome;
    }

    // Redirects are followed here, one reply per hop: Qt's own following can leave the
    // redirect's Content-Length on the final answer when the machine is busy.
    constexpr int kMaxRedirects = 10;
    QString refusal;  // why the answer is no model, found while it streams
    bool writeFailed = false;
    qint64 written = 0;
    qint64 expected = -1;  // the final answer's length
    QElapsedTimer clock;
    clock.start();
    ProgressThrottle throttle(0);
    QCryptographicHash hash(QCryptographicHash::Sha256);  // of the body, as it is written
    QNetworkReply* reply = nullptr;
    for (int hop = 0;; ++hop) {
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setTransferTimeout(checks.stallTimeoutMs);
        reply = network.get(request);
        // Qt reads from the socket only as fast as the body is written to disk.
        reply->setReadBufferSize(kDownloadReadBufferBytes);
        QPointer<QNetworkReply> guard(reply);
        const quint64 abortOnCancel = token.addCancelHandler([guard] {
            QMetaObject::invokeMethod(
                guard.data(),
                [guard] {
                    if (guard) guard->abort();
                },
                Qt::QueuedConnection);
        });

        auto refuse = [&](const QString& reason) {
            if (refusal.isEmpty()) refusal = reason;
            reply->abort();
        };
        auto answerIsBody = [&] {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            return status >= 200 && status <= 299;
        };
        auto drain = [&] {
            const QByteArray chunk = reply->readAll();  // a redirect's or an error's body is dropped
            if (!answerIsBody() || chunk.isEmpty() || writeFailed || !refusal.isEmpty()) return;
            if (written == 0 && looksLikeHtml(chunk))
                return refuse(QStringLiteral("The server sent a web page, not a model."));
            if (checks.maxBytes > 0 && written + chunk.size() > checks.maxBytes)
                return refuse(QStringLiteral("The download is larger than the model can be."));
            hash.addData(chunk);
            if (file.write(chunk) != chunk.size()) {
                writeFailed = true;
                reply->abort();
                return;
            }
            written += chunk.size();
            if (expected > 0 && onProgress)
                if (auto value = throttle.offer(static_cast<double>(written) / double(expected), clock.elapsed()))
                    onProgress(*value);
        };
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&] {
            if (!answerIsBody()) return;
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            const QString type = reply->header(QNetworkRequest::ContentTypeHeader).toString().toLower();
            if (type.startsWith(QStringLiteral("text/html")) || type.startsWith(QStringLiteral("application/xhtml")))
                return refuse(QStringLiteral("The server sent a web page, not a model."));
            if (!length.isValid()) return refuse(QStringLiteral("The server did not say how large the download is."));
            expected = length.toLongLong();
            if (checks.maxBytes > 0 && expected > checks.maxBytes)
                return refuse(QStringLiteral("The download is larger than the model can be."));
        });
        QObject::connect(reply, &QIODevice::readyRead, reply, drain);

        if (!reply->isFinished()) co_await qCoro(reply, &QNetworkReply::finished);
        token.removeCancelHandler(abortOnCancel);  // one hop's reply, one handler
        drain();
        QObject::disconnect(reply, nullptr, nullptr, nullptr);

        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QUrl next = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        if (status < 300 || status > 399 || next.isEmpty() || token.isCancelled()) break;
        const QUrl target = url.resolved(next);
        if (hop + 1 > kMaxRedirects) {
            refusal = QStringLiteral("The server redirected the download too many times.");
            break;
        }
        // As a browser would: to the web only, and never from an encrypted address to a plain one.
        const bool web = target.scheme() == QLatin1String("https") || target.scheme() == QLatin1String("http");
        if (!web || (url.scheme() == QLatin1String("https") && target.scheme() != QLatin1String("https"))) {
            refusal = QStringLiteral("The server redirected the download to an address that is not safe.");
            break;
        }
        reply->deleteLater();
        url = target;
    }

    outcome.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (token.isCancelled()) {
        outcome.cancelled = true;
        outcome.error = QStringLiteral("cancelled");
    } else if (!refusal.isEmpty()) {
        outcome.error = refusal;
    } else if (writeFailed) {
        outcome.error = QStringLiteral("Could not write the download: %1").arg(file.errorString());
    } else if (outcome.httpStatus != 0 && (outcome.httpStatus < 200 || outcome.httpStatus > 299)) {
        // The status and its reason ("HTTP 404 Not Found"), never the address.
        const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().trimmed();
        outcome.error = QStringLiteral("Bad server response (HTTP %1%2)")
                            .arg(outcome.httpStatus)
                            .arg(reason.isEmpty() ? QString() : QLatin1Char(' ') + reason);
    } else if (reply->error() == QNetworkReply::OperationCanceledError ||
               reply->error() == QNetworkReply::TimeoutError) {
        // Nothing else aborts the reply: the transfer time-out did.
        outcome.error = QStringLiteral("The download stalled: the server sent nothing for %1 s.")
                            .arg(checks.stallTimeoutMs / 1000.0, 0, 'g', 3);
    } else if (reply->error() != QNetworkReply::NoError) {
        outcome.error = reply->errorString();
    } else if (outcome.httpStatus == 0) {
        outcome.error = QStringLiteral("No answer from the server");
    } else if (expected < 0) {
        outcome.error = QStringLiteral("The server did not say how large the download is.");
    } else if (expected != written) {
        outcome.error = QStringLiteral("The download ended early (%1 of %2 bytes)").arg(written).arg(expected);
    } else if (!file.flush()) {
        outcome.error = QStringLiteral("Could not write the download: %1").arg(file.errorString());
    }
    reply->deleteLater();
    if (!outcome.error.isEmpty()) co_return outcome;  // the temporary file removes itself

    if (checks.model) {
        auto checking = ModelFileVerifier::verify(file.fileName(), *checks.model);
        if (const std::optional<QString> problem = co_await std::move(checking)) {
            outcome.error = QStringLiteral("The downloaded file is not a usable model: %1.").arg(*problem);
            co_return outcome;
        }
    }
    if (!checks.sha256.isEmpty()) {
        if (const QByteArray actual = hash.result().toHex(); actual != checks.sha256) {
            outcome.error = QStringLiteral("The downloaded file's checksum does not match (got %1).")
                                .arg(QString::fromLatin1(actual.left(16)));
            co_return outcome;
        }
    }
    // rename(2) replaces an existing file in one step.
    if (::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(destinationPath).constData()) != 0) {
        outcome.error = QStringLiteral("Could not store the download: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        co_return outcome;
    }
    file.setAutoRemove(false);
    outcome.ok = true;
    co_return outcome;
}

NetworkModelFetcher::NetworkModelFetcher() : m_network(std::make_unique<QNetworkAccessManager>()) {}

NetworkModelFetcher::~NetworkModelFetcher() = default;

QCoro::Task<DownloadOutcome> NetworkModelFetcher::fetch(QUrl url, QString destinationPath,
                                                        std::function<void(double)> onProgress, CancellationToken token,
                                                        DownloadChecks checks) {
    return downloadToFile(*m_network, std::move(url), std::move(destinationPath), std::move(onProgress),
                          std::move(token), std::move(checks));
}

// The constructors that give the model library and the voice detector's model their
// downloads over the network live with the network code: a program that builds them
// with a fetcher of its own (or none) leaves this side out.
LocalModelLibrary::LocalModelLibrary(UserDefaults& defaults, ModelSelectionSources sources, ToastPresenter& toasts,
                                     QObject* parent)
    : LocalModelLibrary(std::make_shared<NetworkModelFetcher>(), defaults, std::move(sources), toasts, parent) {}

VADModelManager::VADModelManager(UserDefaults& defaults, QObject* parent)
    : VADModelManager(std::make_shared<NetworkModelFetcher>(), defaults, parent) {}

}  // namespace quillsong
