#pragma once
#include "platform/wayland/focused_window.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QTemporaryFile>

#include <optional>

namespace quillsong {

// The window KWin has active, told by KWin itself: a small script of ours, loaded through
// KWin's scripting interface (org.kde.KWin /Scripting), reports the active window at its
// start and at every activation by calling WindowActivated on our object. Only calls
// from the owner of org.kde.KWin count. Main thread.
class KWinActiveWindow : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.quellstone.Quillsong.ActiveWindow")
public:
    static inline const QString objectPath = QStringLiteral("/com/quellstone/Quillsong/ActiveWindow");

    explicit KWinActiveWindow(const QDBusConnection& bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~KWinActiveWindow() override;

    // True when KWin offers its scripting interface on `bus`.
    static bool isOffered(const QDBusConnection& bus = QDBusConnection::sessionBus());
    // Loads and runs the script; false (and error()) when KWin refuses it.
    bool start();
    bool isRunning() const { return m_scriptId >= 0; }
    QString error() const { return m_error; }
    // The active window as KWin last reported it; none before its first report or
    // while no window is active.
    std::optional<FocusedWindow> focusedWindow() const { return m_window; }
    bool hasReported() const { return m_reported; }

    // The session's instance where the session's compositor is KWin and offers its
    // scripting (WaylandCapabilities::kwinScripting), started on first use; null elsewhere.
    static KWinActiveWindow* forSession();

public Q_SLOTS:
    Q_SCRIPTABLE void WindowActivated(const QString& resourceClass, const QString& resourceName,
                                      const QString& desktopFileName, const QString& processId);

Q_SIGNALS:
    void changed();

private:
    QDBusConnection m_bus;
    QTemporaryFile m_script;
    QString m_pluginName;
    QString m_kwinOwner;
    QString m_error;
    int m_scriptId = -1;
    bool m_reported = false;
    std::optional<FocusedWindow> m_window;
};

}  // namespace quillsong
