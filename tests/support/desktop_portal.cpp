#include "support/desktop_portal.h"
#include "support/waits.h"

#include "platform/portal/portal_request.h"
#include "support/rigs.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QTest>

#include <algorithm>

namespace quillsong::test {
namespace {
const QString kFrontend = QStringLiteral("/usr/libexec/xdg-desktop-portal");
const QString globalShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString remoteDesktop = QStringLiteral("org.freedesktop.portal.RemoteDesktop");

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
    if (!m_backend.waitForStarted(kEventWaitMs) ||
        !QTest::qWaitFor([&] { return m_backend.canReadLine(); }, kEventWaitMs) ||
        m_backend.readLine().trimmed() != "ready")
        return ::testing::AssertionFailure() << "the test portal backend did not start";
    return startFrontend(QStringLiteral(QUILLSONG_TEST_PORTAL_DIR), QStringLiteral("quillsongtest"),
                         {globalShortcuts, remoteDesktop});
}

::testing::AssertionResult DesktopPortal::startKde() {
    return startDesktop({QStringLiteral("/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde"),
                         QStringLiteral("kde"),
                         QStringLiteral("KDE"),
                         QStringLiteral("xdg-desktop-portal-kde"),
                         kwinWaylandDisplay(),
                         {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland")}}},
                        {globalShortcuts, remoteDesktop});
}

::testing::AssertionResult DesktopPortal::startGnome() {
    return startDesktop({QStringLiteral("/usr/libexec/xdg-desktop-portal-gnome"),
                         QStringLiteral("gnome"),
                         QStringLiteral("GNOME"),
                         QStringLiteral("xdg-desktop-portal-gnome"),
                         mutterWaylandDisplay(),
                         {{QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland")},
                          {QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory")}}},
                        {remoteDesktop});
}

::testing::AssertionResult DesktopPortal::startDesktop(const Backend& desktop, const QStringList& offered) {
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return ::testing::AssertionFailure() << "no D-Bus session bus: run the tests inside tests/support/with-rigs";
    const QString portal = QStringLiteral("/usr/share/xdg-desktop-portal/portals/%1.portal").arg(desktop.name);
    if (!QFile::exists(desktop.program) || !QFile::exists(portal))
        return ::testing::AssertionFailure() << desktop.package.toStdString() << " is not installed (package "
                                             << desktop.package.toStdString() << ")";
    holdRigLock(QStringLiteral("desktop-portal"));
    // Only this desktop's portal file: the frontend may not fall back to another desktop's.
    const QString file = desktop.name + QStringLiteral(".portal");
    if (!m_portalDir.isValid() || !QFile::copy(portal, m_portalDir.filePath(file)))
        return ::testing::AssertionFailure() << "cannot write the portal folder";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), QString::fromLocal8Bit(desktop.waylandDisplay));
    env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), desktop.currentDesktop);
    for (auto it = desktop.environment.cbegin(); it != desktop.environment.cend(); ++it)
        env.insert(it.key(), it.value());
    env.remove(QStringLiteral("DISPLAY"));
    m_backend.setProcessEnvironment(env);
    m_backend.setProcessChannelMode(QProcess::ForwardedChannels);
    m_backend.start(desktop.program, {});
    if (!m_backend.waitForStarted(kEventWaitMs))
        return ::testing::AssertionFailure() << desktop.package.toStdString() << " did not start";
    const QString busName = QStringLiteral("org.freedesktop.impl.portal.desktop.") + desktop.name;
    const bool named = QTest::qWaitFor(
        [&] { return QDBusConnection::sessionBus().interface()->isServiceRegistered(busName); }, kEventWaitMs);
    if (!named) return ::testing::AssertionFailure() << desktop.package.toStdString() << " did not take its bus name";
    return startFrontend(m_portalDir.path(), desktop.currentDesktop, offered);
}

::testing::AssertionResult DesktopPortal::startFrontend(const QString& portalDir, const QString& desktop,
                                                        const QStringList& offered) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DESKTOP_PORTAL_DIR"), portalDir);
    env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), desktop);
    m_frontend.setProcessEnvironment(env);
    m_frontend.setProcessChannelMode(QProcess::ForwardedChannels);
    m_frontend.start(kFrontend, {QStringLiteral("--replace")});
    if (!m_frontend.waitForStarted(kEventWaitMs))
        return ::testing::AssertionFailure() << "xdg-desktop-portal did not start";
    const bool all = QTest::qWaitFor(
        [&] {
            return std::all_of(offered.cbegin(), offered.cend(), [](const QString& interface) {
                return Portal::interfaceVersion(QDBusConnection::sessionBus(), interface) > 0;
            });
        },
        kEventWaitMs);
    if (!all)
        return ::testing::AssertionFailure()
               << "xdg-desktop-portal does not offer all of " << offered.join(QStringLiteral(", ")).toStdString();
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
