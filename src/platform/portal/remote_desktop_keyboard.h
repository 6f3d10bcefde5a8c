#pragma once
#include "platform/wayland/key_chord_sender.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <functional>

namespace quillsong {

class SeatKeymap;

// A keyboard session of the desktop's RemoteDesktop portal (GNOME, KDE Plasma and
// other desktops whose compositor offers applications no virtual keyboard), kept for
// the application's life. Starting it asks the user once per session, or, where the
// portal is version 2 or newer, once for good: the restore token the portal hands
// back is kept through `TokenStore`. Chords are sent as key codes of the seat's keymap
// (the key that types "v" in the user's layout), one event after the other's answer,
// so the portal cannot reorder them. Main thread.
class RemoteDesktopKeyboard : public QObject, public KeyChordSender {
    Q_OBJECT
public:
    static inline const QString interfaceName = QStringLiteral("org.freedesktop.portal.RemoteDesktop");

    struct TokenStore {
        std::function<QString()> load;
        std::function<void(const QString&)> save;
    };

    // `keymap` may be null (then the keys are sent as on a US keyboard).
    explicit RemoteDesktopKeyboard(const SeatKeymap* keymap = nullptr,
                                   const QDBusConnection& bus = QDBusConnection::sessionBus(),
                                   QObject* parent = nullptr);
    ~RemoteDesktopKeyboard() override;

    void setTokenStore(TokenStore store) { m_tokens = std::move(store); }
    // Creates the session, asks for a keyboard and starts it; ready() or failed() follows.
    void start();
    bool isReady() const { return m_ready; }

    bool canSendKeys() const override { return m_ready; }
    bool sendChord(const QList<quint32>& modifierKeys, quint32 key) override;
    // A declined or closed session is asked for again (start()), at most once per
    // interval since the last request (a minute; tests shorten it).
    bool askAgain() override;
    void setAskAgainInterval(int ms) { m_askAgainIntervalMs = ms; }

Q_SIGNALS:
    void ready();
    void failed(const QString& reason);
    // The desktop ended the session (the user revoked it, the portal restarted).
    void closed();
    // Every event of the last chord was taken by the portal.
    void chordDelivered();

private Q_SLOTS:
    void onClosed();

private:
    void closeSession();
    void selectDevices();
    void startSession();
    void fail(const QString& reason);
    void sendNext();

    QDBusConnection m_bus;
    const SeatKeymap* m_keymap;
    TokenStore m_tokens;
    quint32 m_version = 0;
    QString m_session;
    bool m_ready = false;
    bool m_asking = false;  // between start() and ready() or failed()
    QElapsedTimer m_lastAsked;
    int m_askAgainIntervalMs = 60000;
    QList<QPair<quint32, bool>> m_pending;  // key code, pressed
    bool m_sending = false;
};

}  // namespace quillsong
