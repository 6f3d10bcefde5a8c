#pragma once
// Debian's xdg-desktop-portal frontend on the rig's session bus with the test backend
// of tests/rigs/portals behind it, for one test process at a time.
#include <gtest/gtest.h>

#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QStringList>

namespace quillsong::test {

class DesktopPortal {
public:
    DesktopPortal() = default;
    ~DesktopPortal();
    DesktopPortal(const DesktopPortal&) = delete;
    DesktopPortal& operator=(const DesktopPortal&) = delete;

    // Starts both and waits until the frontend offers GlobalShortcuts and RemoteDesktop.
    ::testing::AssertionResult start();
    // The frontend with Plasma's own backend (xdg-desktop-portal-kde) on the KWin rig,
    // and no other desktop's backend.
    ::testing::AssertionResult startKde();
    // The frontend with GNOME's own backend (xdg-desktop-portal-gnome) on the mutter rig;
    // it waits for RemoteDesktop only (GNOME 43 has no global shortcuts portal).
    ::testing::AssertionResult startGnome();
    // The user presses or releases the keys of a bound shortcut, at the desktop's time
    // `timestampMs`.
    bool press(const QString& shortcutId, qulonglong timestampMs);
    bool release(const QString& shortcutId, qulonglong timestampMs);
    // The ids the application bound.
    QStringList bound();
    // The global shortcuts session's object path, and the ids given when it was created.
    QString session();
    QStringList createdWith();
    // Every remote desktop key event so far, "CODE 1|0".
    QStringList keys();
    // What the next remote desktop Start answers (0 granted, 1 the user declined).
    bool setStartResponse(uint response);

private:
    struct Backend {
        QString program;
        QString name;            // of its .portal file and its bus name
        QString currentDesktop;  // XDG_CURRENT_DESKTOP
        QString package;
        QByteArray waylandDisplay;
        QMap<QString, QString> environment;
    };
    bool control(const QString& method, const QVariantList& arguments, QVariant* answer = nullptr);
    ::testing::AssertionResult startDesktop(const Backend& desktop, const QStringList& offered);
    // Waits until the frontend offers every interface of `offered`.
    ::testing::AssertionResult startFrontend(const QString& portalDir, const QString& desktop,
                                             const QStringList& offered);
    QTemporaryDir m_portalDir;
    QProcess m_backend;
    QProcess m_frontend;
};

}  // namespace quillsong::test
