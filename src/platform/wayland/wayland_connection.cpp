#include "platform/wayland/wayland_connection.h"

#include "platform/log/log.h"

#include <QSocketNotifier>

#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <utility>

namespace quillsong {
namespace {
const Log& waylandConnectionLog() {
    static const Log log("Wayland");
    return log;
}
}  // namespace

WaylandConnection::WaylandConnection(const QByteArray& socket, QObject* parent) : QObject(parent) {
    m_display = wl_display_connect(socket.isEmpty() ? nullptr : socket.constData());
    if (!m_display) {
        m_error =
            QStringLiteral("cannot connect to the Wayland display: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return;
    }
    m_registry = wl_display_get_registry(m_display);
    static const wl_registry_listener listener = {&onGlobal, &onGlobalRemove};
    wl_registry_add_listener(m_registry, &listener, this);
    if (wl_display_roundtrip(m_display) < 0) {
        fail(QStringLiteral("the compositor did not answer"));
        return;
    }
    if (const auto it = m_globals.constFind(QByteArrayLiteral("wl_seat")); it != m_globals.cend()) {
        m_seat = static_cast<wl_seat*>(wl_registry_bind(m_registry, it->name, &wl_seat_interface, 1));
        static const wl_seat_listener seatListener = {&onSeatCapabilities, &onSeatName};
        wl_seat_add_listener(m_seat, &seatListener, this);
        if (wl_display_roundtrip(m_display) < 0) {  // the seat's capabilities
            fail(QStringLiteral("the compositor did not answer"));
            return;
        }
    }
    m_notifier = std::make_unique<QSocketNotifier>(wl_display_get_fd(m_display), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &WaylandConnection::dispatch);
}

WaylandConnection::~WaylandConnection() {
    // What lives on this connection (pasters, keyboards) goes first, while the display
    // is still there.
    const QObjectList owned = children();
    qDeleteAll(owned);
    m_notifier.reset();
    if (!m_display) return;
    if (m_seat) wl_seat_destroy(m_seat);
    if (m_registry) wl_registry_destroy(m_registry);
    wl_display_flush(m_display);
    wl_display_disconnect(m_display);
}

void WaylandConnection::onGlobal(void* data, wl_registry*, uint32_t name, const char* interface, uint32_t version) {
    auto* self = static_cast<WaylandConnection*>(data);
    const QByteArray key(interface);
    if (!self->m_globals.contains(key)) self->m_globals.insert(key, Global{name, version});
}

void WaylandConnection::onGlobalRemove(void* data, wl_registry*, uint32_t name) {
    auto* self = static_cast<WaylandConnection*>(data);
    for (auto it = self->m_globals.begin(); it != self->m_globals.end(); ++it) {
        if (it->name == name) {
            self->m_globals.erase(it);
            return;
        }
    }
}

void WaylandConnection::onSeatCapabilities(void* data, wl_seat*, uint32_t capabilities) {
    auto* self = static_cast<WaylandConnection*>(data);
    if (std::exchange(self->m_seatCapabilities, capabilities) != capabilities) Q_EMIT self->seatCapabilitiesChanged();
}

void WaylandConnection::onSeatName(void*, wl_seat*, const char*) {}

quint32 WaylandConnection::globalVersion(const QByteArray& interface) const {
    const auto it = m_globals.constFind(interface);
    return it == m_globals.cend() ? 0 : it->version;
}

void* WaylandConnection::bind(const wl_interface* interface, quint32 maxVersion) const {
    if (!m_display) return nullptr;
    const auto it = m_globals.constFind(QByteArray(interface->name));
    if (it == m_globals.cend()) return nullptr;
    return wl_registry_bind(m_registry, it->name, interface, std::min(it->version, maxVersion));
}

bool WaylandConnection::roundtrip() {
    if (!isConnected()) return false;
    if (wl_display_roundtrip(m_display) < 0) {
        fail(QStringLiteral("the connection to the compositor broke"));
        return false;
    }
    return true;
}

void WaylandConnection::flush() {
    if (m_display) wl_display_flush(m_display);
}

void WaylandConnection::dispatch() {
    if (!isConnected()) return;
    // Never blocks: a roundtrip since the notifier fired may have read the events already.
    while (wl_display_prepare_read(m_display) != 0) wl_display_dispatch_pending(m_display);
    pollfd ready{wl_display_get_fd(m_display), POLLIN, 0};
    const bool readable = ::poll(&ready, 1, 0) > 0;
    const int rc = readable ? wl_display_read_events(m_display) : (wl_display_cancel_read(m_display), 0);
    if (rc < 0 || wl_display_dispatch_pending(m_display) < 0) {
        fail(QStringLiteral("the connection to the compositor broke"));
        return;
    }
    wl_display_flush(m_display);
}

void WaylandConnection::fail(const QString& reason) {
    const int code = m_display ? wl_display_get_error(m_display) : 0;
    m_error = code ? QStringLiteral("%1 (error %2)").arg(reason).arg(code) : reason;
    m_broken = true;
    waylandConnectionLog().error(m_error);
    m_notifier.reset();
    Q_EMIT disconnected();
}

}  // namespace quillsong
