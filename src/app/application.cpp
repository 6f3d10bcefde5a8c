#include "app/application.h"

#include "app/app_icon.h"
#include "app/unix_signals.h"
#include "cloud/custom_model_manager.h"
#include "model/credentials/api_key_manager.h"
#include "platform/log/log.h"

#include <QAction>
#include <QApplication>
#include <QCommandLineParser>
#include <QMainWindow>
#include <QMenu>
#include <QSystemTrayIcon>

#include <cstdio>

namespace quillsong {

int runApplication(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillsong"));
    QApplication::setApplicationVersion(QStringLiteral(QUILLSONG_VERSION));
    QApplication::setOrganizationDomain(QStringLiteral("quellstone.com"));
    QApplication::setDesktopFileName(QStringLiteral("com.quellstone.Quillsong"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Dictation at the cursor of any application."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.process(app);

    LogSink::install();
    static const Log log("App");
    log.info(QStringLiteral("Quillsong %1 starting").arg(QStringLiteral(QUILLSONG_VERSION)));

    // Custom models still carrying a key in the settings move it into the keychain.
    CustomModelManager::setSharedKeySaver([](const QString& key, const QUuid& modelId) {
        return APIKeyManager::shared().saveCustomModelAPIKey(key, modelId);
    });

    const QIcon icon = quillsongIcon();
    QApplication::setWindowIcon(icon);

    UnixSignalWatcher signals;
    QObject::connect(&signals, &UnixSignalWatcher::quitRequested, &app, &QApplication::quit);

    QMainWindow mainWindow;
    mainWindow.setWindowTitle(QStringLiteral("Quillsong"));
    mainWindow.resize(960, 640);

    QSystemTrayIcon tray(icon);
    tray.setToolTip(QStringLiteral("Quillsong"));
    QMenu trayMenu;
    QAction* openAction = trayMenu.addAction(QStringLiteral("Open Quillsong"));
    QObject::connect(openAction, &QAction::triggered, &mainWindow, [&mainWindow] {
        mainWindow.show();
        mainWindow.raise();
        mainWindow.activateWindow();
    });
    trayMenu.addSeparator();
    QAction* quitAction = trayMenu.addAction(QStringLiteral("Quit Quillsong"));
    quitAction->setShortcut(QKeySequence::Quit);
    QObject::connect(quitAction, &QAction::triggered, &app, &QApplication::quit);
    tray.setContextMenu(&trayMenu);

    // With a tray the app lives on after its window closes; without one, closing it quits.
    const bool hasTray = QSystemTrayIcon::isSystemTrayAvailable();
    if (hasTray) tray.show();
    QApplication::setQuitOnLastWindowClosed(!hasTray);
    mainWindow.show();

    return app.exec();
}

}  // namespace quillsong
