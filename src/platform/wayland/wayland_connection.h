#pragma once
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <memory>

struct wl_display;
struct wl_registry;
struct wl_seat;
struct wl_interface;
class QSocketNotifier;

namespace quillsong {

// A Wayland client connection of our own (independent of Qt's platform plugin),
// dispatched on the main thread's event loop. Knows the compositor's globals and the
// first seat. Main thread only.
class WaylandConnection : public QObject {
    Q_OBJECT
public:
    // `socket`: a socket name or path; empty: $WAYLAND_DISPLAY.
    explicit WaylandConnection(const QByteArray& socket = {}, QObject* parent = nullptr);
    ~WaylandConnection() override;

    bool isConnected() const { return m_display != nullptr && !m_broken; }
    QString error() const { return m_error; }
    wl_display* display() const { return m_display; }
    wl_seat* seat() const { return m_seat; }
    // The seat's wl_seat capabilities (pointer, keyboard, touch bits) as last announced.
    quint32 seatCapabilities() const { return m_seatCapabilities; }

    // The version the compositor offers of a global interface; 0 when it has none.
    quint32 globalVersion(const QByteArray& interface) const;
    // Binds the global at min(offered, maxVersion); null when it is not offered.
    void* bind(const wl_interface* interface, quint32 maxVersion) const;

    // Sends what is queued and handles every answer; false once the connection broke.
    bool roundtrip();
    void flush();

Q_SIGNALS:
    // The compositor closed the connection or sent a protocol error.
    void disconnected();
    // The seat announced other capabilities (a keyboard came or went).
    void seatCapabilitiesChanged();

private:
    struct Global {
        quint32 name = 0;
        quint32 version = 0;
    };
    static void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
    static void onGlobalRemove(void* data, wl_registry* registry, uint32_t name);
    static void onSeatCapabilities(void* data, wl_seat* seat, uint32_t capabilities);
    static void onSeatName(void* data, wl_seat* seat, const char* name);
    void dispatch();
    void fail(const QString& reason);

    wl_display* m_display = nullptr;
    wl_registry* m_registry = nullptr;
    wl_seat* m_seat = nullptr;
    quint32 m_seatCapabilities = 0;
    bool m_broken = false;  // a protocol error or a closed socket: every request is lost
    QHash<QByteArray, Global> m_globals;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QString m_error;
};

}  // namespace quillsong
