#include "support/desktop_portal.h"

#include "platform/portal/portal_request.h"
#include "support/rigs.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QTest>

namespace quillsong::test {
namespace {
const QString kFrontend = QStringLiteral("/usr/libexec/xdg-desktop-portal");

void stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}
}  // namespace

DesktopPortal::~DesktopPortal() {
    stop(m_frontend);
    stop(m_backend);
}

::testing::AssertionResult DesktopPortal::start() {
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return ::testing::AssertionFailure() << "no D-Bus session bus: run the tests inside tests/support/with-rigs";
    if (!QFile::exists(kFrontend))
        return ::testing::AssertionFailure() << "xdg-desktop-portal is not installed (package xdg-desktop-portal)";
    holdRigLock(QStringLiteral("desktop-portal"));
    m_backend.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_backend.start(QStringLiteral(QUILLSONG_TEST_PORTAL_BINARY), {});
    if (!m_backend.waitForStarted(30000) || !QTest::qWaitFor([&] { return m_backend.canReadLine(); }, 30000) ||
        m_backend.readLine().trimmed() != "ready")
        return ::testing::AssertionFailure() << "the test portal backend did not start";
    return startFrontend(QStringLiteral(QUILLSONG_TEST_PORTAL_DIR), QStringLiteral("quillsongtest"));
}

::testing::AssertionResult DesktopPortal::startKde() {
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return ::testing::AssertionFailure() << "no D-Bus session bus: run the tests inside tests/support/with-rigs";
    const QString backend = QStringLiteral("/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde");
    const QString portal = QStringLiteral("/usr/share/xdg-desktop-portal/portals/kde.portal");
    if (!QFile::exists(backend) || !QFile::exists(portal))
        return ::testing::AssertionFailure()
               << "xdg-desktop-portal-kde is not installed (package xdg-desktop-portal-kde)";
    holdRigLock(QStringLiteral("desktop-portal"));
    // Only Plasma's portal file: the frontend may not fall back to another desktop's.
    if (!m_portalDir.isValid() || !QFile::copy(portal, m_portalDir.filePath(QStringLiteral("kde.portal"))))
        return ::testing::AssertionFailure() << "cannot write the portal folder";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), QString::fromLocal8Bit(kwinWaylandDisplay()));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
    env.remove(QStringLiteral("DISPLAY"));
    m_backend.setProcessEnvironment(env);
    m_backend.setProcessChannelMode(QProcess::ForwardedChannels);
    m_backend.start(backend, {});
    if (!m_backend.waitForStarted(30000))
        return ::testing::AssertionFailure() << "xdg-desktop-portal-kde did not start";
    const bool named = QTest::qWaitFor(
        [] {
            return QDBusConnection::sessionBus().interface()->isServiceRegistered(
                QStringLiteral("org.freedesktop.impl.portal.desktop.kde"));
        },
        30000);
    if (!named) return ::testing::AssertionFailure() << "xdg-desktop-portal-kde did not take its bus name";
    return startFrontend(m_portalDir.path(), QStringLiteral("KDE"));
}

::testing::AssertionResult DesktopPortal::startFrontend(const QString& portalDir, const QString& desktop) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DESKTOP_PORTAL_DIR"), portalDir);
    env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), desktop);
    m_frontend.setProcessEnvironment(env);
    m_frontend.setProcessChannelMode(QProcess::ForwardedChannels);
    m_frontend.start(kFrontend, {QStringLiteral("--replace")});
    if (!m_frontend.waitForStarted(30000)) return ::testing::AssertionFailure() << "xdg-desktop-portal did not start";
    const bool offered = QTest::qWaitFor(
        [] {
            const QDBusConnection bus = QDBusConnection::sessionBus();
            return Portal::interfaceVersion(bus, QStringLiteral("org.freedesktop.portal.GlobalShortcuts")) > 0 &&
                   Portal::interfaceVersion(bus, QStringLiteral("org.freedesktop.portal.RemoteDesktop")) > 0;
        },
        30000);
    if (!offered)
        return ::testing::AssertionFailure() << "xdg-desktop-portal offers no GlobalShortcuts or RemoteDesktop";
    return ::testing::AssertionSuccess();
}

bool DesktopPortal::control(const QString& method, const QVariantList& arguments, QVariant* answer) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.impl.portal.desktop.quillsongtest"),
        QStringLiteral("/com/quellstone/QuillsongTest"), QStringLiteral("com.quellstone.QuillsongTest.Portal"), method);
    call.setArguments(arguments);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage) return false;
    if (answer) *answer = reply.arguments().value(0);
    return true;
}

bool DesktopPortal::press(const QString& shortcutId, qulonglong timestampMs) {
    return control(QStringLiteral("Press"), {shortcutId, timestampMs});
}
bool DesktopPortal::release(const QString& shortcutId, qulonglong timestampMs) {
    return control(QStringLiteral("Release"), {shortcutId, timestampMs});
}

QStringList DesktopPortal::bound() {
    QVariant answer;
    return control(QStringLiteral("Bound"), {}, &answer) ? answer.toStringList() : QStringList();
}

QString DesktopPortal::session() {
    QVariant answer;
    return control(QStringLiteral("Session"), {}, &answer) ? answer.toString() : QString();
}

QStringList DesktopPortal::createdWith() {
    QVariant answer;
    return control(QStringLiteral("CreatedWith"), {}, &answer) ? answer.toStringList() : QStringList();
}

QStringList DesktopPortal::keys() {
    QVariant answer;
    return control(QStringLiteral("Keys"), {}, &answer) ? answer.toStringList() : QStringList();
}

bool DesktopPortal::setStartResponse(uint response) { return control(QStringLiteral("SetStartResponse"), {response}); }

}  // namespace quillsong::test
