#include "model/credentials/ai_service_key_check.h"

#include "model/credentials/key_check.h"
#include "platform/log/log.h"
#include "platform/log/loggable_url.h"

namespace quillsong {

QCoro::Task<bool> validateKeyAtEndpoint(QString key, AIProvider provider) {
    static const Log log("AIProvider");
    const QString name = toText(provider);
    if (!hasValidationEndpoint(provider)) {
        log.info(QStringLiteral("ENV key validation skipped for %1 (no validation endpoint)").arg(name));
        co_return true;
    }
    const KeyCheckEndpoint endpoint = *keyCheckEndpoint(provider);
    const std::optional<QNetworkRequest> request = validationEndpoint(provider, key);
    if (!request) {
        // A key with control characters cannot travel in a header: it is not valid.
        log.error(QStringLiteral("ENV key validation error for %1: %2")
                      .arg(name, QStringLiteral("the key contains characters that cannot be sent")));
        co_return false;
    }
    log.info(QStringLiteral("ENV key validation started for %1 → %2").arg(name, loggableURL(request->url())));
    auto checking = checkKeyAtEndpoint(endpoint, key);
    const KeyCheckAnswer answer = (co_await std::move(checking)).value_or(KeyCheckAnswer{});
    if (!answer.isHTTP) {
        log.error(QStringLiteral("ENV key validation error for %1: %2").arg(name, answer.error));
        co_return false;
    }
    if (answer.ok() || refusedOnlyForPermission(endpoint, answer)) {
        log.info(QStringLiteral("ENV key validation succeeded for %1 (HTTP %2)").arg(name).arg(answer.status));
        co_return true;
    }
    log.error(QStringLiteral("ENV key validation failed for %1 (HTTP %2)").arg(name).arg(answer.status));
    co_return false;
}

}  // namespace quillsong
