#pragma once
#include <QDBusConnection>
#include <QString>
#include <QVariantList>

namespace quillsong {

// How another process reaches the running Quillsong on the session bus. Depends on
// QtDBus alone, so the small command-line launcher can use it.
namespace RunningInstance {
inline const QString serviceName = QStringLiteral("com.quellstone.Quillsong");
inline const QString objectPath = QStringLiteral("/com/quellstone/Quillsong");
inline const QString interfaceName = QStringLiteral("com.quellstone.Quillsong");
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
