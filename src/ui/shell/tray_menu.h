#pragma once
#include <QMenu>
#include <QObject>

#include <functional>

class QAction;

namespace quillsong {

class DataStore;
class DictationController;
class MenuBarManager;
class UpdaterViewModel;

// The tray icon's menu. Titles and enabled states follow their sources live: the
// Dock-icon item follows menu-bar-only mode, "Check for Updates" the updater, and
// "Launch at Login" shows whether the autostart entry exists.
class TrayMenu : public QObject {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> retryLastTranscription;
        std::function<QString()> systemInfoReport;
        std::function<void(const QUrl&)> openUrl;  // QDesktopServices::openUrl
        std::function<void()> quit;
    };

    TrayMenu(DictationController& dictationController, MenuBarManager& menuBar, UpdaterViewModel& updater,
             Actions actions, QObject* parent = nullptr);
    ~TrayMenu() override;

    QMenu* menu() { return &m_menu; }
    // The items with a shortcut: they work while any Quillsong window has the focus.
    QList<QAction*> shortcutActions() const;
    QAction* action(const QString& objectName) const;

    // Copies the newest transcription (its enhanced text when there is one) and says so.
    void copyLastTranscription(DataStore& store);
    void composeSupportEmail();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void launchAtLoginToggled(bool on);
    void attachShortcuts(QWidget* window) const;

    DictationController& m_dictationController;
    MenuBarManager& m_menuBar;
    UpdaterViewModel& m_updater;
    Actions m_actions;
    QMenu m_menu;
    QAction* m_dockIcon = nullptr;
    QAction* m_launchAtLogin = nullptr;
    QAction* m_checkForUpdates = nullptr;
};

}  // namespace quillsong
