#pragma once
#include <QDBusArgument>
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace quillsong {

namespace Portal {
inline const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
inline const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");
// The interface's "version" property; 0 when the portal or the interface is missing.
quint32 interfaceVersion(const QDBusConnection& bus, const QString& interface);
}  // namespace Portal

// One entry of a shortcut list: a(sa{sv}).
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut);
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut);
void registerPortalTypes();

// A portal call that answers through a Request object: subscribes to the Response
// signal first (the object path follows from our bus name and a fresh token), then
// calls. `done` gets the response code (0 success, 1 cancelled, 2 other) and results;
// a failed call gives code 2 and "error" in the results. Deletes itself afterwards.
class PortalRequest : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(uint response, const QVariantMap& results)>;
    static void call(const QDBusConnection& bus, const QString& interface, const QString& method,
                     QVariantList arguments, QVariantMap options, Done done, QObject* context);

private Q_SLOTS:
    void onResponse(uint response, const QVariantMap& results);

private:
    PortalRequest(const QDBusConnection& bus, Done done, QObject* context);
    void finish(uint response, const QVariantMap& results);

    QDBusConnection m_bus;
    QString m_path;
    Done m_done;
    bool m_finished = false;
};

}  // namespace quillsong

Q_DECLARE_METATYPE(quillsong::PortalShortcut)
