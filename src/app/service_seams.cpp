#include "app/service_seams.h"

#include "platform/log/log.h"

namespace quillsong {
AIEnhancementService::AIEnhancementService(AIService& aiService, DataStore& store, QObject* parent)
    : QObject(parent), m_aiService(aiService), m_store(store) {}

QCoro::Task<EnhancementResult> AIEnhancementService::enhance(QString, CancellationToken) {
    throw EnhancementError(QStringLiteral("AI enhancement is not configured"));
    co_return {};
}

QCoro::Task<void> AIEnhancementService::captureScreenContext() { co_return; }

void UpdaterViewModel::setCanCheckForUpdates(bool can) {
    if (can == m_canCheckForUpdates) return;
    m_canCheckForUpdates = can;
    Q_EMIT canCheckForUpdatesChanged(can);
}

void UpdaterViewModel::checkForUpdates() {
    static const Log log("Updater");
    log.notice(QStringLiteral("Update check requested; no update feed is configured"));
}

void UpdaterViewModel::checkForUpdatesInBackground() {}

}  // namespace quillsong
