#include "ui/shell/tray_menu.h"

#include "shell/menu_bar_manager.h"
#include "shell/updater_view_model.h"
#include "dictation/dictation_controller.h"
#include "file_transcription/last_transcription_actions.h"
#include "shell/support_email.h"
#include "platform/notifications/toast_presenter.h"
#include "model/store/data_store.h"
#include "platform/autostart/launch_at_login.h"
#include "platform/log/log.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QSignalBlocker>

namespace quillsong {

TrayMenu::TrayMenu(DictationController& dictationController, MenuBarManager& menuBar, UpdaterViewModel& updater,
                   Actions actions, QObject* parent)
    : QObject(parent),
      m_dictationController(dictationController),
      m_menuBar(menuBar),
      m_updater(updater),
      m_actions(std::move(actions)) {
    auto add = [this](const QString& name, const QString& title, const QKeySequence& keys = {}) {
        QAction* a = m_menu.addAction(title);
        a->setObjectName(name);
        if (!keys.isEmpty()) {
            a->setShortcut(keys);
            a->setShortcutContext(Qt::ApplicationShortcut);
        }
        return a;
    };
    connect(add(QStringLiteral("toggleRecorder"), QStringLiteral("Toggle Recorder")), &QAction::triggered, this,
            [this] { m_dictationController.handleToggleMiniRecorder(); });
    m_menu.addSeparator();
    connect(add(QStringLiteral("retryLastNote"), QStringLiteral("Retry Last Note")), &QAction::triggered, this, [this] {
        if (m_actions.retryLastTranscription) m_actions.retryLastTranscription();
    });
    connect(add(QStringLiteral("copyLastNote"), QStringLiteral("Copy Last Note"),
                QKeySequence(QStringLiteral("Shift+Ctrl+C"))),
            &QAction::triggered, this, [this] {
                if (DataStore* store = m_dictationController.modelContext()) copyLastTranscription(*store);
            });
    connect(add(QStringLiteral("history"), QStringLiteral("History"), QKeySequence(QStringLiteral("Shift+Ctrl+H"))),
            &QAction::triggered, this, [this] { m_menuBar.openHistoryWindow(); });
    connect(add(QStringLiteral("settings"), QStringLiteral("Settings"), QKeySequence(QStringLiteral("Ctrl+,"))),
            &QAction::triggered, this, [this] { m_menuBar.openMainWindowAndNavigate(QStringLiteral("Settings")); });
    m_dockIcon = add(QStringLiteral("dockIcon"), QString(), QKeySequence(QStringLiteral("Shift+Ctrl+D")));
    connect(m_dockIcon, &QAction::triggered, this, [this] { m_menuBar.setMenuBarOnly(!m_menuBar.isMenuBarOnly()); });
    auto updateDockTitle = [this] {
        m_dockIcon->setText(m_menuBar.isMenuBarOnly() ? QStringLiteral("Show Main Window")
                                                      : QStringLiteral("Hide Main Window, Keep Tray Icon"));
    };
    updateDockTitle();
    connect(&m_menuBar, &MenuBarManager::isMenuBarOnlyChanged, this, updateDockTitle);

    m_launchAtLogin = add(QStringLiteral("launchAtLogin"), QStringLiteral("Launch at Login"));
    m_launchAtLogin->setCheckable(true);
    m_launchAtLogin->setChecked(LaunchAtLogin::isEnabled());
    connect(m_launchAtLogin, &QAction::toggled, this, &TrayMenu::launchAtLoginToggled);
    m_menu.addSeparator();

    m_checkForUpdates = add(QStringLiteral("checkForUpdates"), QStringLiteral("Check for Updates"));
    m_checkForUpdates->setEnabled(m_updater.canCheckForUpdates());
    connect(&m_updater, &UpdaterViewModel::canCheckForUpdatesChanged, m_checkForUpdates, &QAction::setEnabled);
    connect(m_checkForUpdates, &QAction::triggered, this, [this] {
        if (m_updater.canCheckForUpdates()) m_updater.checkForUpdates();
    });
    connect(add(QStringLiteral("helpAndSupport"), QStringLiteral("Help and Support")), &QAction::triggered, this,
            &TrayMenu::composeSupportEmail);
    m_menu.addSeparator();
    connect(add(QStringLiteral("quit"), QStringLiteral("Quit Quillsong")), &QAction::triggered, this, [this] {
        if (m_actions.quit) m_actions.quit();
    });

    // A tray menu belongs to no window, so its shortcuts would never fire: every
    // ordinary window of ours carries them too (windows that appear later as well).
    for (QWidget* window : QApplication::topLevelWidgets()) attachShortcuts(window);
    qApp->installEventFilter(this);
}

void TrayMenu::attachShortcuts(QWidget* window) const {
    if (!window || !window->isWindow() || window == &m_menu) return;
    const Qt::WindowType type = window->windowType();
    if (type != Qt::Window && type != Qt::Dialog) return;  // popups, tool overlays, tooltips
    const QList<QAction*> actions = shortcutActions();
    for (QAction* a : actions)
        if (!window->actions().contains(a)) window->addAction(a);
}

bool TrayMenu::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && watched->isWidgetType()) attachShortcuts(static_cast<QWidget*>(watched));
    return QObject::eventFilter(watched, event);
}

QList<QAction*> TrayMenu::shortcutActions() const {
    QList<QAction*> result;
    for (QAction* a : m_menu.actions())
        if (!a->shortcut().isEmpty()) result.append(a);
    return result;
}

TrayMenu::~TrayMenu() = default;

QAction* TrayMenu::action(const QString& objectName) const {
    for (QAction* a : m_menu.actions())
        if (a->objectName() == objectName) return a;
    return nullptr;
}

void TrayMenu::launchAtLoginToggled(bool on) {
    QString error;
    const bool written = LaunchAtLogin::setEnabled(on, QCoreApplication::applicationFilePath(), &error);
    // Show what is on disk now, not what was asked for.
    {
        const QSignalBlocker block(m_launchAtLogin);
        m_launchAtLogin->setChecked(LaunchAtLogin::isEnabled());
    }
    if (!written) {
        static const Log log("MenuBar");
        log.error(QStringLiteral("Launch at login could not be changed: %1").arg(error));
        m_dictationController.toasts().showNotification(QStringLiteral("Launch at Login could not be changed"),
                                                        NotificationType::error, 3.0);
    }
}

void TrayMenu::copyLastTranscription(DataStore& store) {
    LastTranscriptionActions::copyLastTranscription(store, m_dictationController.toasts());
}

void TrayMenu::composeSupportEmail() {
    const QString report = m_actions.systemInfoReport ? m_actions.systemInfoReport() : QString();
    const QUrl url = SupportEmail::mailtoUrl(report);
    if (!url.isValid() || !m_actions.openUrl) return;
    m_actions.openUrl(url);
}

}  // namespace quillsong
