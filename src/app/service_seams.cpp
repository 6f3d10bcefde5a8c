#include "app/service_seams.h"

#include "platform/log/log.h"

namespace quillsong {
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

ActiveWindowService& ActiveWindowService::shared() {
    static ActiveWindowService service;
    return service;
}

}  // namespace quillsong
