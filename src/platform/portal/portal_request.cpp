#include "platform/portal/portal_request.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPointer>
#include <QUuid>

namespace quillsong {

quint32 Portal::interfaceVersion(const QDBusConnection& bus, const QString& interface) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call.setArguments({interface, QStringLiteral("version")});
    const QDBusMessage answer = bus.call(call, QDBus::Block, 3000);
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) return 0;
    return answer.arguments().constFirst().value<QDBusVariant>().variant().toUInt();
}

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

void registerPortalTypes() {
    static const bool registered = [] {
        qDBusRegisterMetaType<PortalShortcut>();
        qDBusRegisterMetaType<QList<PortalShortcut>>();
        return true;
    }();
    (void)registered;
}

PortalRequest::PortalRequest(const QDBusConnection& bus, Done done, QObject* context)
    : QObject(context), m_bus(bus), m_done(std::move(done)) {}

void PortalRequest::call(const QDBusConnection& bus, const QString& interface, const QString& method,
                         QVariantList arguments, QVariantMap options, Done done, QObject* context) {
    auto* request = new PortalRequest(bus, std::move(done), context);
    const QString token = QStringLiteral("quillsong_") + QUuid::createUuid().toString(QUuid::Id128);
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    request->m_path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    request->m_bus.connect(Portal::service, request->m_path, QStringLiteral("org.freedesktop.portal.Request"),
                           QStringLiteral("Response"), request, SLOT(onResponse(uint, QVariantMap)));
    options.insert(QStringLiteral("handle_token"), token);
    arguments.append(options);
    QDBusMessage message = QDBusMessage::createMethodCall(Portal::service, Portal::path, interface, method);
    message.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, 30000), request);
    connect(watcher, &QDBusPendingCallWatcher::finished, request, [request, watcher] {
        watcher->deleteLater();
        if (watcher->isError()) request->finish(2, {{QStringLiteral("error"), watcher->error().message()}});
    });
}

void PortalRequest::onResponse(uint response, const QVariantMap& results) { finish(response, results); }

void PortalRequest::finish(uint response, const QVariantMap& results) {
    if (std::exchange(m_finished, true)) return;
    m_bus.disconnect(Portal::service, m_path, QStringLiteral("org.freedesktop.portal.Request"),
                     QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap)));
    if (m_done) m_done(response, results);
    deleteLater();
}

}  // namespace quillsong
