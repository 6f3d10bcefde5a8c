#include "power_mode/active_window_service.h"

#include "platform/atspi/active_application.h"
#include "platform/log/log.h"
#include "platform/wayland/sway_ipc.h"
#include "platform/wayland/wayland_session.h"
#include "platform/x11/active_window.h"
#include "platform/x11/desktop_file_id.h"
#include "power_mode/browser_url_service.h"
#include "power_mode/power_mode_manager.h"
#include "power_mode/power_mode_session_manager.h"

#include <QElapsedTimer>

namespace quillsong {

namespace {
const Log& detectionLog() {
    static const Log log("browser.detection");
    return log;
}
}  // namespace

namespace {
// The application of a window by its names (instance and class, or an app id twice).
std::optional<RunningApplication> applicationFor(const QString& instanceName, const QString& className,
                                                 qint64 processId) {
    RunningApplication app;
    app.processId = processId;
    if (const auto desktop = desktopApplicationForWindowClass(instanceName, className)) {
        app.bundleIdentifier = desktop->id;
        app.localizedName = desktop->name;
    } else {
        app.bundleIdentifier = className;
        app.localizedName = className;
    }
    if (app.bundleIdentifier.isEmpty()) return std::nullopt;
    return app;
}
}  // namespace

std::optional<RunningApplication> frontmostApplication() {
    static X11ActiveWindow* x11 = new X11ActiveWindow();  // one connection for the process
    const auto window = x11->query();
    if (!window) return std::nullopt;
    return applicationFor(window->instanceName, window->className, window->processId);
}

std::optional<RunningApplication> swayFrontmostApplication() {
    const std::optional<FocusedWindow> window = SwayIpc::focusedWindow();
    if (!window) return std::nullopt;
    const QString name = window->appId.isEmpty() ? window->windowClass : window->appId;
    return applicationFor(name, name, window->processId);
}

std::optional<RunningApplication> accessibleFrontmostApplication() {
    const std::optional<AccessibleApplication> active = activeAccessibleApplication();
    if (!active) return std::nullopt;
    return applicationFor(active->name, active->name, active->processId);
}

std::optional<RunningApplication> sessionFrontmostApplication() {
    using Query = std::optional<RunningApplication> (*)();
    static const Query query = [] {
        if (!WaylandSession::isWaylandSession()) return Query(&frontmostApplication);
        if (!SwayIpc::socketPath().isEmpty()) return Query(&swayFrontmostApplication);
        return Query(&accessibleFrontmostApplication);
    }();
    return query();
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
    QElapsedTimer detection;
    detection.start();
    const std::optional<RunningApplication> app = m_frontmost ? m_frontmost() : std::nullopt;
    if (!app || app->bundleIdentifier.isEmpty()) co_return;
    m_currentApplication = app;
    Q_EMIT currentApplicationChanged();

    std::optional<PowerModeConfig> candidate;
    if (const std::optional<BrowserType> browser = detectedBrowser(app->bundleIdentifier)) {
        const auto url = m_browserURLs.getCurrentURL(*browser, app->processId);
        if (const auto* text = std::get_if<QString>(&url)) {
            candidate = m_store.getConfigurationForURL(*text);
        } else {
            detectionLog().error(QStringLiteral("❌ Failed to get URL from %1: %2")
                                     .arg(browserInfo(*browser).displayName, describe(std::get<BrowserURLError>(url))));
        }
    }
    if (!candidate) candidate = m_store.getConfigurationForApp(app->bundleIdentifier);
    if (!candidate) candidate = m_store.getDefaultConfiguration();
    if (!candidate) co_return;
    detectionLog().info(QStringLiteral("Mode \"%1\" chosen for %2 in %3 ms")
                            .arg(candidate->name, app->bundleIdentifier)
                            .arg(detection.elapsed()));
    auto applying = apply(std::move(*candidate));
    co_await std::move(applying);
}

std::optional<ActivePowerMode> ActiveWindowService::activeConfiguration() const {
    const auto& active = m_store.activeConfiguration();
    if (!active) return std::nullopt;
    return ActivePowerMode{active->id, active->name, active->emoji, active->isAutoSendEnabled};
}

}  // namespace quillsong
