#pragma once
#include "platform/portal/portal_request.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QSet>

#include <optional>

namespace quillsong {

// The desktop's global shortcuts service (xdg-desktop-portal GlobalShortcuts): one
// session for the application's life with two shortcuts, "toggle-recorder" and
// "push-to-talk", bound to key combinations the desktop lets the user change (a lone
// modifier key cannot be bound there). "toggle-recorder" posts toggleMiniRecorder;
// "push-to-talk" posts recorderKeyDown and recorderKeyUp, which the hotkey manager
// turns into tap or hold. A shortcut held down counts once, whatever the key repeat.
// Main thread.
class GlobalShortcutsPortal : public QObject {
    Q_OBJECT
public:
    static inline const QString interfaceName = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
    static inline const QString toggleRecorder = QStringLiteral("toggle-recorder");
    static inline const QString pushToTalk = QStringLiteral("push-to-talk");
    // The session's handle token, the same at every start.
    static inline const QString sessionToken = QStringLiteral("quillsong");

    explicit GlobalShortcutsPortal(const QDBusConnection& bus = QDBusConnection::sessionBus(),
                                   QObject* parent = nullptr);
    ~GlobalShortcutsPortal() override;

    // Creates the session and binds the shortcuts; ready() or failed() follows.
    void start();
    bool isReady() const { return m_ready; }
    // The shortcuts as the desktop bound them ("trigger_description" says the keys).
    QList<PortalShortcut> boundShortcuts() const { return m_bound; }
    // How many of them have keys.
    int shortcutsWithKeys() const;
    // The time in seconds that judges a push-to-talk event the desktop stamped
    // `timestampMs` and that arrived at `receivedAt` (monotonic seconds).
    double keyTime(qulonglong timestampMs, double receivedAt);

Q_SIGNALS:
    void ready();
    void failed(const QString& reason);
    void activated(const QString& shortcutId);
    void deactivated(const QString& shortcutId);

private Q_SLOTS:
    void onActivated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp,
                     const QVariantMap& options);
    void onDeactivated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp,
                       const QVariantMap& options);

private:
    void bind();
    static QList<PortalShortcut> shortcuts();
    void postKey(const QString& name, qulonglong timestampMs);

    QDBusConnection m_bus;
    QString m_session;
    QList<PortalShortcut> m_bound;
    QSet<QString> m_held;  // activated, not yet deactivated
    bool m_ready = false;
    std::optional<qulonglong> m_lastStampMs;  // the last usable stamp of the desktop
    std::optional<double> m_lastKeyTime;
    double m_lastReceipt = 0;
};

}  // namespace quillsong
