#include "support/desktop_portal.h"

#include "platform/portal/portal_request.h"
#include "support/rigs.h"

#include <QDBusConnection>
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
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DESKTOP_PORTAL_DIR"), QStringLiteral(QUILLSONG_TEST_PORTAL_DIR));
    env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("quillsongtest"));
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

QStringList DesktopPortal::keys() {
    QVariant answer;
    return control(QStringLiteral("Keys"), {}, &answer) ? answer.toStringList() : QStringList();
}

bool DesktopPortal::setStartResponse(uint response) { return control(QStringLiteral("SetStartResponse"), {response}); }

}  // namespace quillsong::test
