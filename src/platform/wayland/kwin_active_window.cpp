#include "platform/wayland/kwin_active_window.h"

#include "platform/log/log.h"
#include "platform/wayland/wayland_session.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QRegularExpression>

namespace quillsong {
namespace {
const Log& kwinActiveWindowLog() {
    static const Log log("KWinActiveWindow");
    return log;
}

const QString kKWinService = QStringLiteral("org.kde.KWin");
const QString kKWinScripting = QStringLiteral("org.kde.kwin.Scripting");
constexpr int kKWinTimeoutMs = 5000;

// KWin 5 names the active window activeClient, KWin 6 activeWindow; each reports it
// and every change. Every value goes as text (KWin passes script numbers as doubles).
constexpr char kActiveWindowScript[] = R"js(
(function () {
    function report(w) {
        callDBus("%1", "%2", "com.quellstone.Quillsong.ActiveWindow", "WindowActivated",
                 w ? String(w.resourceClass || "") : "", w ? String(w.resourceName || "") : "",
                 w ? String(w.desktopFileName || "") : "", w ? String(w.pid || 0) : "0");
    }
    if (workspace.windowActivated) {
        workspace.windowActivated.connect(report);
        report(workspace.activeWindow);
    } else {
        workspace.clientActivated.connect(report);
        report(workspace.activeClient);
    }
})();
)js";

QDBusMessage callKWin(const QDBusConnection& bus, const QString& path, const QString& interface, const QString& method,
                      const QVariantList& arguments = {}) {
    QDBusMessage call = QDBusMessage::createMethodCall(kKWinService, path, interface, method);
    call.setArguments(arguments);
    return bus.call(call, QDBus::Block, kKWinTimeoutMs);
}
}  // namespace

KWinActiveWindow::KWinActiveWindow(const QDBusConnection& bus, QObject* parent)
    : QObject(parent),
      m_bus(bus),
      m_script(QDir::tempPath() + QStringLiteral("/quillsong-active-window-XXXXXX.js")),
      m_pluginName(QStringLiteral("quillsong-active-window-%1").arg(QCoreApplication::applicationPid())) {}

KWinActiveWindow::~KWinActiveWindow() {
    if (m_scriptId < 0) return;
    m_bus.unregisterObject(objectPath);
    QDBusMessage call = QDBusMessage::createMethodCall(kKWinService, QStringLiteral("/Scripting"), kKWinScripting,
                                                       QStringLiteral("unloadScript"));
    call.setArguments({m_pluginName});
    m_bus.call(call, QDBus::NoBlock);
}

bool KWinActiveWindow::isOffered(const QDBusConnection& bus) {
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(kKWinService)) return false;
    const QDBusMessage reply = callKWin(bus, QStringLiteral("/Scripting"), kKWinScripting,
                                        QStringLiteral("isScriptLoaded"), {QStringLiteral("quillsong-probe")});
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool KWinActiveWindow::start() {
    if (m_scriptId >= 0) return true;
    const auto fail = [this](const QString& why) {
        m_error = why;
        kwinActiveWindowLog().error(QStringLiteral("No active window from KWin: %1").arg(why));
        return false;
    };
    m_kwinOwner = m_bus.interface() ? m_bus.interface()->serviceOwner(kKWinService).value() : QString();
    if (m_kwinOwner.isEmpty()) return fail(QStringLiteral("KWin is not on the session bus"));
    // Our unique name goes into the script: it must be one, not text that could be code.
    const QString self = m_bus.baseService();
    if (!QRegularExpression(QStringLiteral("^:[0-9.]+$")).match(self).hasMatch())
        return fail(QStringLiteral("unexpected bus name"));
    if (!m_bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots))
        return fail(QStringLiteral("cannot register %1").arg(objectPath));
    if (!m_script.open()) return fail(m_script.errorString());
    m_script.write(QString::fromLatin1(kActiveWindowScript).arg(self, objectPath).toUtf8());
    m_script.flush();

    const QString scripting = QStringLiteral("/Scripting");
    callKWin(m_bus, scripting, kKWinScripting, QStringLiteral("unloadScript"), {m_pluginName});
    const QDBusMessage loaded =
        callKWin(m_bus, scripting, kKWinScripting, QStringLiteral("loadScript"), {m_script.fileName(), m_pluginName});
    if (loaded.type() != QDBusMessage::ReplyMessage) return fail(loaded.errorMessage());
    const int id = loaded.arguments().value(0).toInt();
    if (id < 0) return fail(QStringLiteral("KWin did not load the script"));
    // KWin 5 puts the script at /<id>, KWin 6 at /Scripting/Script<id>.
    const QString runInterface = QStringLiteral("org.kde.kwin.Script");
    QDBusMessage ran = callKWin(m_bus, QStringLiteral("/%1").arg(id), runInterface, QStringLiteral("run"));
    if (ran.type() != QDBusMessage::ReplyMessage)
        ran = callKWin(m_bus, QStringLiteral("/Scripting/Script%1").arg(id), runInterface, QStringLiteral("run"));
    if (ran.type() != QDBusMessage::ReplyMessage) {
        callKWin(m_bus, scripting, kKWinScripting, QStringLiteral("unloadScript"), {m_pluginName});
        return fail(ran.errorMessage());
    }
    m_scriptId = id;
    kwinActiveWindowLog().info(QStringLiteral("Following KWin's active window"));
    return true;
}

void KWinActiveWindow::WindowActivated(const QString& resourceClass, const QString& resourceName,
                                       const QString& desktopFileName, const QString& processId) {
    if (calledFromDBus() && message().service() != m_kwinOwner) {
        kwinActiveWindowLog().notice(QStringLiteral("Ignored an active window report not from KWin"));
        return;
    }
    m_reported = true;
    if (resourceClass.isEmpty() && resourceName.isEmpty() && desktopFileName.isEmpty()) {
        m_window.reset();
    } else {
        FocusedWindow window;
        window.appId = desktopFileName;
        window.windowClass = resourceClass.isEmpty() ? resourceName : resourceClass;
        window.processId = processId.toLongLong();
        m_window = window;
    }
    Q_EMIT changed();
}

KWinActiveWindow* KWinActiveWindow::forSession() {
    static KWinActiveWindow* shared = [] {
        if (!WaylandSession::current().kwinScripting) return static_cast<KWinActiveWindow*>(nullptr);
        auto* made = new KWinActiveWindow(QDBusConnection::sessionBus(), QCoreApplication::instance());
        if (made->start()) return made;
        delete made;
        return static_cast<KWinActiveWindow*>(nullptr);
    }();
    return shared;
}

}  // namespace quillsong
