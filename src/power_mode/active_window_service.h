#pragma once
#include "dictation/dictation_seams.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace quillsong {

class BrowserURLService;
class PowerModeManager;
class PowerModeSessionManager;
struct PowerModeConfig;

// The application in front, identified by its desktop-file id.
struct RunningApplication {
    QString bundleIdentifier;  // desktop-file id (or the WM_CLASS class without one)
    QString localizedName;
    qint64 processId = 0;
};

// The frontmost application from X11 (_NET_ACTIVE_WINDOW, _NET_WM_PID, WM_CLASS and
// the desktop file); none when there is no display or no active window.
std::optional<RunningApplication> frontmostApplication();
// On Wayland: the focused window as the compositor tells it (sway's tree, KWin's active
// window: its app id or desktop file name, else its X11 or resource class) mapped to its
// desktop file.
std::optional<RunningApplication> compositorFrontmostApplication();
// The application with the active window on the accessibility bus, mapped to its
// desktop file (Wayland desktops without compositor IPC).
std::optional<RunningApplication> accessibleFrontmostApplication();
// The lookup this session offers, chosen once: X11, else the compositor, else accessibility.
std::optional<RunningApplication> sessionFrontmostApplication();

// Chooses the Power Mode at each recording start (the mode named by the caller, else
// the website in the browser in front, else the frontmost application, else the
// default), makes it the active mode and applies it. Main thread.
class ActiveWindowService : public QObject, public DictationPowerMode {
    Q_OBJECT
public:
    using FrontmostQuery = std::function<std::optional<RunningApplication>()>;

    ActiveWindowService(PowerModeManager& store, PowerModeSessionManager& session, BrowserURLService& browserURLs,
                        FrontmostQuery frontmost = sessionFrontmostApplication, QObject* parent = nullptr);

    QCoro::Task<void> applyConfigurationForCurrentApp(std::optional<QUuid> powerModeId) override;
    std::optional<ActivePowerMode> activeConfiguration() const override;
    void noteFrontmostApplication() override;

    const std::optional<RunningApplication>& currentApplication() const { return m_currentApplication; }

Q_SIGNALS:
    void currentApplicationChanged();

private:
    QCoro::Task<void> apply(PowerModeConfig mode);

    PowerModeManager& m_store;
    PowerModeSessionManager& m_session;
    BrowserURLService& m_browserURLs;
    FrontmostQuery m_frontmost;
    std::optional<RunningApplication> m_currentApplication;
    std::optional<std::optional<RunningApplication>> m_noted;  // taken at the toggle, not used yet
};

}  // namespace quillsong
