#include "power_mode/active_window_service.h"

#include "platform/log/log.h"
#include "platform/x11/active_window.h"
#include "platform/x11/desktop_file_id.h"
#include "power_mode/browser_url_service.h"
#include "power_mode/power_mode_manager.h"
#include "power_mode/power_mode_session_manager.h"

namespace quillsong {

namespace {
const Log& detectionLog() {
    static const Log log("browser.detection");
    return log;
}
}  // namespace

std::optional<RunningApplication> frontmostApplication() {
    static X11ActiveWindow* x11 = new X11ActiveWindow();  // one connection for the process
    const auto window = x11->query();
    if (!window) return std::nullopt;
    RunningApplication app;
    app.processId = window->processId;
    if (const auto desktop = desktopApplicationForWindowClass(window->instanceName, window->className)) {
        app.bundleIdentifier = desktop->id;
        app.localizedName = desktop->name;
    } else {
        app.bundleIdentifier = window->className;
        app.localizedName = window->className;
    }
    if (app.bundleIdentifier.isEmpty()) return std::nullopt;
    return app;
}

ActiveWindowService& ActiveWindowService::shared() {
    static ActiveWindowService* service = new ActiveWindowService(
        PowerModeManager::shared(), PowerModeSessionManager::shared(), BrowserURLService::shared());
    return *service;
}

ActiveWindowService::ActiveWindowService(PowerModeManager& store, PowerModeSessionManager& session,
                                         BrowserURLService& browserURLs, FrontmostQuery frontmost, QObject* parent)
    : QObject(parent),
      m_store(store),
      m_session(session),
      m_browserURLs(browserURLs),
      m_frontmost(std::move(frontmost)) {}

QCoro::Task<void> ActiveWindowService::apply(PowerModeConfig mode) {
    m_store.setActiveConfiguration(mode);
    auto applying = m_session.applyConfiguration(std::move(mode));
    co_await std::move(applying);
}

QCoro::Task<void> ActiveWindowService::applyConfigurationForCurrentApp(std::optional<QUuid> powerModeId) {
    if (powerModeId) {
        if (auto named = m_store.configuration(*powerModeId)) {
            auto applying = apply(std::move(*named));
            co_await std::move(applying);
            co_return;
        }
    }
    const std::optional<RunningApplication> app = m_frontmost ? m_frontmost() : std::nullopt;
    if (!app || app->bundleIdentifier.isEmpty()) co_return;
    m_currentApplication = app;
    Q_EMIT currentApplicationChanged();

    std::optional<PowerModeConfig> candidate;
    for (BrowserType browser : browserDetectionList()) {
        const BrowserInfo& info = browserInfo(browser);
        if (!info.desktopFileIds.contains(app->bundleIdentifier)) continue;
        const auto url = m_browserURLs.getCurrentURL(browser, app->processId);
        if (const auto* text = std::get_if<QString>(&url)) {
            candidate = m_store.getConfigurationForURL(*text);
        } else {
            detectionLog().error(QStringLiteral("❌ Failed to get URL from %1: %2")
                                     .arg(info.displayName, describe(std::get<BrowserURLError>(url))));
        }
        break;
    }
    if (!candidate) candidate = m_store.getConfigurationForApp(app->bundleIdentifier);
    if (!candidate) candidate = m_store.getDefaultConfiguration();
    if (!candidate) co_return;
    auto applying = apply(std::move(*candidate));
    co_await std::move(applying);
}

std::optional<ActivePowerMode> ActiveWindowService::activeConfiguration() const {
    const auto& active = m_store.activeConfiguration();
    if (!active) return std::nullopt;
    return ActivePowerMode{active->id, active->name, active->emoji, active->isAutoSendEnabled};
}

}  // namespace quillsong
