#include "platform/atspi/atspi_support.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFileInfo>

namespace quillsong::atspi_support {
namespace {
// The session bus must be known, or libdbus would try to start one itself.
bool sessionBusConfigured() {
    if (!qEnvironmentVariableIsEmpty("AT_SPI_BUS_ADDRESS")) return true;
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

// libatspi asks the session bus for the accessibility bus without a time-out, and
// aborts the process when a later call finds no bus: the bus is checked here first,
// with a short time-out.
bool accessibilityBusAnswers() {
    if (!qEnvironmentVariableIsEmpty("AT_SPI_BUS_ADDRESS")) return true;
    if (!sessionBusConfigured()) return false;
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected()) return false;
    const QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    const QDBusReply<QString> reply = session.call(call, QDBus::Block, kCallTimeoutMs);
    return reply.isValid() && !reply.value().isEmpty();
}

bool g_initialised = false;

}  // namespace

QString takeText(gchar* utf8) {
    QString text = utf8 ? QString::fromUtf8(utf8) : QString();
    g_free(utf8);
    return text;
}

bool ensureInitialised() {
    if (g_initialised) return true;
    if (!accessibilityBusAnswers()) return false;
    atspi_set_timeout(kCallTimeoutMs, 0);
    const int result = atspi_init();
    if (result != 0 && result != 1) {
        // A failed init leaves libatspi marked as initialised without a bus; reset it
        // so that no later call reaches that state.
        atspi_exit();
        return false;
    }
    g_initialised = true;
    return true;
}

void resetConnection() {
    if (!g_initialised) return;
    atspi_exit();
    g_initialised = false;
}

bool hasState(AtspiAccessible* accessible, AtspiStateType state, bool* failed) {
    Ref<AtspiStateSet> states(atspi_accessible_get_state_set(accessible));
    if (failed) *failed = !states;
    return states && atspi_state_set_contains(states.p, state);
}

}  // namespace quillsong::atspi_support
