#pragma once
#include "shell/main_window_access.h"

#include <QObject>
#include <QString>

#include <functional>

namespace quillsong {

class DataStore;
class DictationController;
class UserDefaults;

// Menu-bar-only mode ("Hide Dock Icon"): the application lives in the system tray and
// the main window is hidden. Without a system tray the mode is refused, so the window
// can never become unreachable. Also the tray's ways to a window: history, the main
// window on a destination, the main window itself.
class MenuBarManager : public QObject {
    Q_OBJECT
public:
    MenuBarManager(UserDefaults& defaults, MainWindowAccess& windows, bool trayAvailable, QObject* parent = nullptr);

    bool isMenuBarOnly() const { return m_isMenuBarOnly; }
    // Stores "IsMenuBarOnly" (also an unchanged value) and applies the mode. Turning it
    // on without a tray is refused: nothing is stored and the window stays.
    void setMenuBarOnly(bool on);
    bool trayAvailable() const { return m_trayAvailable; }

    DataStore* modelContainer = nullptr;
    DictationController* dictationController = nullptr;
    // Opens the history window (the history subsystem installs it).
    std::function<void()> showHistoryWindow;

    // Menu-bar-only: hides the main window. Normal: shows it in front.
    void updateAppActivationPolicy();
    void openHistoryWindow();
    void openMainWindowAndNavigate(const QString& destination);
    void focusMainWindow();

Q_SIGNALS:
    void isMenuBarOnlyChanged(bool on);
    // Turning the mode on was refused for want of a system tray.
    void menuBarOnlyRefused();

private:
    UserDefaults& m_defaults;
    MainWindowAccess& m_windows;
    bool m_trayAvailable;
    bool m_isMenuBarOnly = false;
};

}  // namespace quillsong
