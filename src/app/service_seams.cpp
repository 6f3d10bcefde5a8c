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

ActiveWindowService& ActiveWindowService::shared() {
    static ActiveWindowService service;
    return service;
}

}  // namespace quillsong
