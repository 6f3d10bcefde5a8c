// A desktop portal backend for tests only, behind Debian's xdg-desktop-portal frontend:
// GlobalShortcuts sessions that bind whatever is asked, and a control object through
// which tests fire Activated and Deactivated as if the user pressed the keys.
//   bus name org.freedesktop.impl.portal.desktop.quillsongtest
//   control: /com/quellstone/QuillsongTest, interface com.quellstone.QuillsongTest.Portal:
//     Press(s id), Release(s id), Bound() -> as (the ids of the last session)
#include "platform/portal/portal_request.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDateTime>

#include <cstdio>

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

class GlobalShortcuts : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.impl.portal.GlobalShortcuts")
    Q_PROPERTY(uint version READ version)
public:
    uint version() const { return 1; }
    QString session;
    QList<PortalShortcut> shortcuts;

public Q_SLOTS:
    uint CreateSession(const QDBusObjectPath&, const QDBusObjectPath& sessionHandle, const QString&, const QVariantMap&,
                       QVariantMap& results) {
        session = sessionHandle.path();
        QDBusConnection::sessionBus().registerObject(session, new Session(this), QDBusConnection::ExportAllSlots);
        results.insert(QStringLiteral("session_id"), session);
        return 0;
    }
    uint BindShortcuts(const QDBusObjectPath&, const QDBusObjectPath&, const QList<PortalShortcut>& asked,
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

class Control : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.quellstone.QuillsongTest.Portal")
public:
    explicit Control(GlobalShortcuts& portal) : m_portal(portal) {}
public Q_SLOTS:
    void Press(const QString& id) { emitSignal(QStringLiteral("Activated"), id); }
    void Release(const QString& id) { emitSignal(QStringLiteral("Deactivated"), id); }
    QStringList Bound() const {
        QStringList ids;
        for (const PortalShortcut& s : m_portal.shortcuts) ids.append(s.id);
        return ids;
    }

private:
    void emitSignal(const QString& name, const QString& id) {
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kImpl, name);
        signal << QVariant::fromValue(QDBusObjectPath(m_portal.session)) << id
               << qulonglong(QDateTime::currentMSecsSinceEpoch()) << QVariantMap();
        QDBusConnection::sessionBus().send(signal);
    }
    GlobalShortcuts& m_portal;
};
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    quillsong::registerPortalTypes();
    QDBusConnection bus = QDBusConnection::sessionBus();
    GlobalShortcuts portal;
    Control control(portal);
    if (!bus.registerObject(kPath, &portal, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties) ||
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
