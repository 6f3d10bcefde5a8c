#include "app/menu_bar_manager.h"

#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"
#include "ui/main/window_manager.h"

#include <QPointer>
#include <QTimer>

#include <cstdio>

namespace quillsong {
namespace {
const QString kMenuBarOnlyKey = QStringLiteral("IsMenuBarOnly");

void say(const QString& line) {
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}
}  // namespace

MenuBarManager::MenuBarManager(UserDefaults& defaults, WindowManager& windows, bool trayAvailable, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_windows(windows), m_trayAvailable(trayAvailable) {
    const bool stored = m_defaults.boolValue(kMenuBarOnlyKey);
    if (stored && !m_trayAvailable) {
        // The stored choice is kept for a desktop with a tray; here the window stays.
        static const Log log("MenuBarManager");
        log.notice(QStringLiteral("Menu bar only mode is off: this desktop has no system tray"));
    }
    m_isMenuBarOnly = stored && m_trayAvailable;
    updateAppActivationPolicy();
    NotificationCenter::defaultCenter().addObserver(
        Notifications::showMainWindowAtDestination, this, [this](const Notification& n) {
            const QVariant destination = n.userInfo.value(Notifications::Keys::destination);
            if (destination.typeId() == QMetaType::QString) openMainWindowAndNavigate(destination.toString());
        });
}

void MenuBarManager::setMenuBarOnly(bool on) {
    if (on && !m_trayAvailable) {
        Q_EMIT menuBarOnlyRefused();
        Q_EMIT isMenuBarOnlyChanged(m_isMenuBarOnly);
        return;
    }
    m_isMenuBarOnly = on;
    m_defaults.set(kMenuBarOnlyKey, on);
    updateAppActivationPolicy();
    Q_EMIT isMenuBarOnlyChanged(on);
}

void MenuBarManager::updateAppActivationPolicy() {
    QWidget* window = m_windows.findMainWindow();
    if (!window) return;
    if (m_isMenuBarOnly) window->hide();
    else WindowManager::bringToFront(window);
}

void MenuBarManager::openHistoryWindow() {
    if (!modelContainer || !whisperState) {
        say(QStringLiteral("MenuBarManager: Dependencies not configured"));
        return;
    }
    if (showHistoryWindow) showHistoryWindow();
    else say(QStringLiteral("MenuBarManager: History window not available"));
}

void MenuBarManager::openMainWindowAndNavigate(const QString& destination) {
    say(QStringLiteral("MenuBarManager: Navigating to ") + destination);
    QWidget* window = m_windows.findMainWindow();
    if (!window) {
        say(QStringLiteral("MenuBarManager: Unable to show main window for navigation"));
        return;
    }
    WindowManager::bringToFront(window);
    // The content listens only while it is on screen: give it time to appear.
    QTimer::singleShot(100, this, [destination] {
        NotificationCenter::defaultCenter().post(Notifications::navigateToDestination, {},
                                                 {{Notifications::Keys::destination, destination}});
        say(QStringLiteral("MenuBarManager: Posted navigation notification for ") + destination);
    });
}

void MenuBarManager::focusMainWindow() {
    QWidget* window = m_windows.findMainWindow();
    if (window) WindowManager::bringToFront(window);
    else say(QStringLiteral("MenuBarManager: Unable to locate main window to focus"));
}

}  // namespace quillsong
