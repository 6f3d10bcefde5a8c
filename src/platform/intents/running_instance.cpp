#include "platform/intents/running_instance.h"

#include <QDBusError>
#include <QDBusMessage>

namespace quillsong {

IntentCallResult callRunningInstance(const QString& method, const QVariantList& arguments, const QDBusConnection& bus) {
    IntentCallResult result;
    if (!bus.isConnected()) {
        result.error = QStringLiteral("no D-Bus session bus");
        return result;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(RunningInstance::serviceName, RunningInstance::objectPath,
                                                       RunningInstance::interfaceName, method);
    call.setArguments(arguments);
    // The running instance may still be starting (it reads the login shell first).
    const QDBusMessage answer = bus.call(call, QDBus::Block, 30000);
    if (answer.type() == QDBusMessage::ErrorMessage) {
        result.noInstance = answer.errorName() == QDBusError::errorString(QDBusError::ServiceUnknown);
        result.error = answer.errorMessage().isEmpty() ? answer.errorName() : answer.errorMessage();
        return result;
    }
    result.ok = true;
    if (!answer.arguments().isEmpty()) result.reply = answer.arguments().constFirst().toString();
    return result;
}

}  // namespace quillsong
