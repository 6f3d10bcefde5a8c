#pragma once
#include "platform/intents/instance_names.h"

#include <QDBusConnection>
#include <QString>
#include <QVariantList>

namespace quillsong {

// How another process (a second start of the app) reaches the running Quillsong on the
// session bus.
namespace RunningInstance {
inline const QString serviceName = QString::fromLatin1(instance_names::service);
inline const QString objectPath = QString::fromLatin1(instance_names::objectPath);
inline const QString interfaceName = QString::fromLatin1(instance_names::interface);
}  // namespace RunningInstance

struct IntentCallResult {
    bool ok = false;
    bool noInstance = false;  // nobody owns the name (and D-Bus could not start one)
    QString reply;            // the text answer of the recorder actions
    QString error;            // when !ok
};

// Calls `method` of the running instance with `arguments`.
IntentCallResult callRunningInstance(const QString& method, const QVariantList& arguments = {},
                                     const QDBusConnection& bus = QDBusConnection::sessionBus());

}  // namespace quillsong
