#pragma once
#include "shell/main_window_access.h"

#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

namespace quillsong {

class UserDefaults;

// Turns the application's window into the onboarding window or the one main window
// (identifier, title, frame memory and placement, no second main window), and is the
// one way to find the main window. Windows are known by their identifier, kept as the
// widget's object name.
class WindowManager : public QObject, public MainWindowAccess {
    Q_OBJECT
public:
    static inline const QString mainWindowIdentifier = QStringLiteral("com.quellstone.quillsongmac.mainWindow");
    static inline const QString onboardingWindowIdentifier =
        QStringLiteral("com.quellstone.quillsongmac.onboardingWindow");
    static inline const QString mainWindowFrameName = QStringLiteral("QuillsongMainWindowFrame");
    static inline const QString mainWindowTitle = QStringLiteral("Quillsong");
    static inline const QString onboardingWindowTitle = QStringLiteral("Quillsong Onboarding");

    explicit WindowManager(UserDefaults& defaults, QObject* parent = nullptr);

    void configureMainWindow(QWidget* window);
    void registerMainWindow(QWidget* window);
    // The registered main window, else the first top-level window carrying the main
    // identifier (which is then registered), else null. A closed (hidden) main window
    // is still found.
    QWidget* findMainWindow();
    void configureOnboardingWindow(QWidget* window);

    // Shows, raises and activates a window.
    static void bringToFront(QWidget* window);
    bool hideMainWindow() override;
    bool bringMainWindowToFront() override;
    // Saves the main window's frame under its autosave name.
    void saveMainWindowFrame();
    bool didApplyInitialPlacement() const { return m_didApplyInitialPlacement; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void windowWillClose(QWidget* window);
    // Centres the window's outer frame on its screen.
    // `knownFrame`: the window manager's frame around the window, when it is known
    // already (a window shown before); else it is asked for.
    static void centre(QWidget* window, std::optional<QMargins> knownFrame = std::nullopt);
    QString frameKey() const;

    UserDefaults& m_defaults;
    QPointer<QWidget> m_mainWindow;
    bool m_didApplyInitialPlacement = false;
};

}  // namespace quillsong
