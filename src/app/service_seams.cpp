#include "app/service_seams.h"

#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"

namespace quillsong {
namespace {
const Log& seamLog() {
    static const Log log("WhisperState");
    return log;
}
}  // namespace

AIEnhancementService::AIEnhancementService(AIService& aiService, DataStore& store, QObject* parent)
    : QObject(parent), m_aiService(aiService), m_store(store) {}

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

DictationControllerStub::DictationControllerStub(DataStore& store, AIEnhancementService& enhancement, QObject* parent)
    : DictationControl(parent), m_store(store), m_enhancement(enhancement) {
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.addObserver(Notifications::toggleMiniRecorder, this, [this](const Notification&) { handleToggleMiniRecorder(); });
    center.addObserver(Notifications::dismissMiniRecorder, this, [this](const Notification&) { dismissMiniRecorder(); });
}

void DictationControllerStub::handleToggleMiniRecorder() {
    seamLog().notice(QStringLiteral("handleToggleMiniRecorder: .toggleMiniRecorder notification received"));
}

void DictationControllerStub::toggleMiniRecorder(std::optional<QUuid> powerModeId) {
    seamLog().notice(QStringLiteral("toggleMiniRecorder with Power Mode %1")
                         .arg(powerModeId ? powerModeId->toString(QUuid::WithoutBraces) : QStringLiteral("none")));
}

void DictationControllerStub::cancelRecording() { seamLog().notice(QStringLiteral("cancelRecording")); }

void DictationControllerStub::dismissMiniRecorder() { seamLog().notice(QStringLiteral("dismissMiniRecorder")); }

void DictationControllerStub::resetRecordingStateOnLaunch() {
    seamLog().notice(QStringLiteral("🔄 Resetting recording state on launch"));
}

void DictationControllerStub::releaseWhisperContext() {}

ActiveWindowService& ActiveWindowService::shared() {
    static ActiveWindowService service;
    return service;
}

ModelPrewarmSeam::ModelPrewarmSeam(DictationControllerStub&, DataStore&, QObject* parent) : QObject(parent) {}

}  // namespace quillsong
