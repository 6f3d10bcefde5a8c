/*
 * Keeps the menu-bar-only choice in step with the stored setting and the main window, and brings
 * windows up on request. The constructor and setMenuBarOnly both end in updateAppActivationPolicy,
 * which hides or shows the window. Navigation requests arrive as notifications, raise the window
 * first and are then posted on to its content.
 */
#include "shell/menu_bar_manager.h"

#include "model/settings/settings_keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"

#include <QPointer>
#include <QTimer>

#include <cstdio>

namespace quillsong {
namespace {

// Flushed on each call, because stdout is held back in a buffer when it goes to a pipe or file.
void say(const QString& line) {
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}
}  // namespace

MenuBarManager::MenuBarManager(UserDefaults& defaults, MainWindowAccess& windows, bool trayAvailable, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_windows(windows), m_trayAvailable(trayAvailable) {
    const bool stored = m_defaults.boolValue(settings::isMenuBarOnly);
    if (stored && !m_trayAvailable) {
        // The stored choice is kept for a desktop with a tray; here the window stays.
        static const Log log("MenuBarManager");
        log.notice(QStringLiteral("Menu bar only mode is off: this desktop has no system tray"));
    }
    // The mode can be true only with a tray; setMenuBarOnly keeps the same rule.
    m_isMenuBarOnly = stored && m_trayAvailable;
    // Acts on the window during construction, so the window access must already be usable.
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
        // Repeats the unchanged value so that a switch already flipped by the user can fall back
        // to the real state.
        Q_EMIT isMenuBarOnlyChanged(m_isMenuBarOnly);
        return;
    }
    m_isMenuBarOnly = on;
    m_defaults.set(settings::isMenuBarOnly, on);
    updateAppActivationPolicy();
    Q_EMIT isMenuBarOnlyChanged(on);
}

void MenuBarManager::updateAppActivationPolicy() {
    if (m_isMenuBarOnly) m_windows.hideMainWindow();
    else m_windows.bringMainWindowToFront();
}

void MenuBarManager::openHistoryWindow() {
    // Both pointers serve here only as a sign that set-up is done; neither is used.
    if (!modelContainer || !dictationController) {
        say(QStringLiteral("MenuBarManager: Dependencies not configured"));
        return;
    }
    if (showHistoryWindow) showHistoryWindow();
    else say(QStringLiteral("MenuBarManager: History window not available"));
}

void MenuBarManager::openMainWindowAndNavigate(const QString& destination) {
    say(QStringLiteral("MenuBarManager: Navigating to ") + destination);
    if (!m_windows.bringMainWindowToFront()) {
        say(QStringLiteral("MenuBarManager: Unable to show main window for navigation"));
        return;
    }
    // The content listens only while it is on screen: give it time to appear.
    QTimer::singleShot(100, this, [destination] {
        // The destination is captured by copy, as the caller's string may be gone by now. The
        // timer is bound to this manager and does not fire after its destruction.
        NotificationCenter::defaultCenter().post(Notifications::navigateToDestination, {},
                                                 {{Notifications::Keys::destination, destination}});
        say(QStringLiteral("MenuBarManager: Posted navigation notification for ") + destination);
    });
}

void MenuBarManager::focusMainWindow() {
    if (!m_windows.bringMainWindowToFront())
        say(QStringLiteral("MenuBarManager: Unable to locate main window to focus"));
}

}  // namespace quillsong
