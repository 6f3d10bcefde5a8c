// A desktop portal backend for tests only, behind Debian's xdg-desktop-portal frontend:
// GlobalShortcuts sessions that bind whatever is asked; RemoteDesktop sessions whose
// keyboard events are recorded and typed by the Wayland rig's seat keyboard (through
// $QUILLSONG_WAYLAND_KEYS, when set); and a control object through which tests fire
// Activated and Deactivated as if the user pressed the keys.
//   bus name org.freedesktop.impl.portal.desktop.quillsongtest
//   control: /com/quellstone/QuillsongTest, interface com.quellstone.QuillsongTest.Portal:
//     Press(s id), Release(s id), Bound() -> as (the ids of the last session),
//     Session() -> s, CreatedWith() -> as (that session's path and the ids given at
//     CreateSession),
//     Keys() -> as ("CODE 1|0" of every key event so far),
//     SetStartResponse(u) (what the next remote desktop Start answers: 0 granted,
//     1 the user declined)
#include "platform/portal/portal_request.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDateTime>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using quillsong::PortalShortcut;

namespace {
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kImpl = QStringLiteral("org.freedesktop.impl.portal.GlobalShortcuts");

class Session : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.impl.portal.Session")
public:
    using QObject::QObject;
public Q_SLOTS:
    void Close() { deleteLater(); }
};

// The backends are adaptors of one object: the frontend finds every interface at the
// same path.
class GlobalShortcuts : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.impl.portal.GlobalShortcuts")
    Q_PROPERTY(uint version READ version)
public:
    explicit GlobalShortcuts(QObject* parent) : QDBusAbstractAdaptor(parent) {}
    uint version() const { return 1; }
    QString session;
    QList<PortalShortcut> shortcuts;
    QStringList createdWith;  // the ids of the shortcuts given at CreateSession

public Q_SLOTS:
    uint CreateSession(const QDBusObjectPath&, const QDBusObjectPath& sessionHandle, const QString&,
                       const QVariantMap& options, QVariantMap& results) {
        session = sessionHandle.path();
        createdWith.clear();
        const QVariant given = options.value(QStringLiteral("shortcuts"));
        if (given.canConvert<QDBusArgument>())
            for (const PortalShortcut& s : qdbus_cast<QList<PortalShortcut>>(given.value<QDBusArgument>()))
                createdWith.append(s.id);
        QDBusConnection::sessionBus().registerObject(session, new Session(this), QDBusConnection::ExportAllSlots);
        results.insert(QStringLiteral("session_id"), session);
        return 0;
    }
    // The full name: D-Bus finds the argument's type by the name written here.
    uint BindShortcuts(const QDBusObjectPath&, const QDBusObjectPath&, const QList<quillsong::PortalShortcut>& asked,
                       const QString&, const QVariantMap&, QVariantMap& results) {
        shortcuts = asked;
        for (PortalShortcut& s : shortcuts)
            s.properties.insert(QStringLiteral("trigger_description"),
                                s.properties.value(QStringLiteral("preferred_trigger")));
        results.insert(QStringLiteral("shortcuts"), QVariant::fromValue(shortcuts));
        return 0;
    }
    uint ListShortcuts(const QDBusObjectPath&, const QDBusObjectPath&, QVariantMap& results) {
        results.insert(QStringLiteral("shortcuts"), QVariant::fromValue(shortcuts));
        return 0;
    }
};

class RemoteDesktop : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.impl.portal.RemoteDesktop")
    Q_PROPERTY(uint version READ version)
    Q_PROPERTY(uint AvailableDeviceTypes READ availableDeviceTypes)
public:
    explicit RemoteDesktop(QObject* parent) : QDBusAbstractAdaptor(parent) {}
    uint version() const { return 1; }
    uint availableDeviceTypes() const { return 1 | 2; }
    QStringList keys;
    uint startResponse = 0;

public Q_SLOTS:
    uint CreateSession(const QDBusObjectPath&, const QDBusObjectPath& sessionHandle, const QString&, const QVariantMap&,
                       QVariantMap& results) {
        QDBusConnection::sessionBus().registerObject(sessionHandle.path(), new Session(this),
                                                     QDBusConnection::ExportAllSlots);
        results.insert(QStringLiteral("session_id"), sessionHandle.path());
        return 0;
    }
    uint SelectDevices(const QDBusObjectPath&, const QDBusObjectPath&, const QString&, const QVariantMap&,
                       QVariantMap&) {
        return 0;
    }
    uint Start(const QDBusObjectPath&, const QDBusObjectPath&, const QString&, const QString&, const QVariantMap&,
               QVariantMap& results) {
        if (startResponse == 0) results.insert(QStringLiteral("devices"), 1u);
        return std::exchange(startResponse, 0u);
    }
    void NotifyKeyboardKeycode(const QDBusObjectPath&, const QVariantMap&, int keycode, uint state) {
        const QByteArray event = QByteArray::number(keycode) + (state ? " 1" : " 0");
        keys.append(QString::fromLatin1(event));
        const QByteArray fifo = qgetenv("QUILLSONG_WAYLAND_KEYS");
        if (fifo.isEmpty()) return;
        const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return;
        const QByteArray line = "key " + event + '\n';
        (void)!::write(fd, line.constData(), size_t(line.size()));
        ::close(fd);
    }
};

class Control : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.quellstone.QuillsongTest.Portal")
public:
    Control(GlobalShortcuts& portal, RemoteDesktop& remote) : m_portal(portal), m_remote(remote) {}
public Q_SLOTS:
    // `timestamp`: the key event's time in milliseconds, as the desktop stamps it.
    void Press(const QString& id, qulonglong timestamp) { emitSignal(QStringLiteral("Activated"), id, timestamp); }
    void Release(const QString& id, qulonglong timestamp) { emitSignal(QStringLiteral("Deactivated"), id, timestamp); }
    QStringList Bound() const {
        QStringList ids;
        for (const PortalShortcut& s : m_portal.shortcuts) ids.append(s.id);
        return ids;
    }
    QStringList Keys() const { return m_remote.keys; }
    // The last global shortcuts session's object path and the shortcuts it was created with.
    QString Session() const { return m_portal.session; }
    QStringList CreatedWith() const { return m_portal.createdWith; }
    void SetStartResponse(uint response) { m_remote.startResponse = response; }

private:
    void emitSignal(const QString& name, const QString& id, qulonglong timestamp) {
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kImpl, name);
        signal << QVariant::fromValue(QDBusObjectPath(m_portal.session)) << id << timestamp << QVariantMap();
        QDBusConnection::sessionBus().send(signal);
    }
    GlobalShortcuts& m_portal;
    RemoteDesktop& m_remote;
};
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    quillsong::registerPortalTypes();
    QDBusConnection bus = QDBusConnection::sessionBus();
    QObject root;
    auto* portal = new GlobalShortcuts(&root);
    auto* remote = new RemoteDesktop(&root);
    Control control(*portal, *remote);
    if (!bus.registerObject(kPath, &root, QDBusConnection::ExportAdaptors) ||
        !bus.registerObject(QStringLiteral("/com/quellstone/QuillsongTest"), &control,
                            QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QStringLiteral("org.freedesktop.impl.portal.desktop.quillsongtest"))) {
        std::fprintf(stderr, "test portal: cannot register on the session bus\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

#include "test_portal.moc"
