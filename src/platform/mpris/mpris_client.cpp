#include "platform/mpris/mpris_client.h"

#include <QCoroDBus>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

namespace quillsong::mpris {
namespace {

const QString kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
constexpr int kTimeoutMs = 1000;  // a hung player must not hold up a recording

// A call's answer: the reply's arguments, or none when no reply came (an error, the
// time-out, no session bus). Not a task of QDBusMessage: libQCoro6DBus has that task's
// promise too, and the linker keeps (exports) a function a library on its command line
// shares, so every program linking this file would load Qt D-Bus, the engine alone too.
using Answer = std::optional<QList<QVariant>>;

QCoro::Task<Answer> call(QDBusMessage message) {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) co_return std::nullopt;
    const QDBusMessage reply = co_await qCoro(bus.asyncCall(message, kTimeoutMs)).waitForFinished();
    if (reply.type() != QDBusMessage::ReplyMessage) co_return std::nullopt;
    co_return reply.arguments();
}

QDBusMessage busCall(const QString& method) {
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                          QStringLiteral("/org/freedesktop/DBus"),
                                          QStringLiteral("org.freedesktop.DBus"), method);
}

}  // namespace

QCoro::Task<QList<PlayerRef>> MprisClient::players() {
    const Answer reply = co_await call(busCall(QStringLiteral("ListNames")));
    QList<PlayerRef> result;
    if (!reply || reply->isEmpty()) co_return result;
    for (const QString& name : reply->first().toStringList()) {
        if (!name.startsWith(kServicePrefix)) continue;
        if (const auto who = co_await owner(name)) result.append({name, *who});
    }
    co_return result;
}

QCoro::Task<std::optional<QString>> MprisClient::owner(const QString& busName) {
    auto message = busCall(QStringLiteral("GetNameOwner"));
    message << busName;
    const Answer reply = co_await call(message);
    if (!reply || reply->isEmpty()) co_return std::nullopt;
    co_return reply->first().toString();
}

QCoro::Task<std::optional<QString>> MprisClient::playbackStatus(const QString& busName) {
    auto message = QDBusMessage::createMethodCall(
        busName, kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    message << kPlayerInterface << QStringLiteral("PlaybackStatus");
    const Answer reply = co_await call(message);
    if (!reply || reply->isEmpty()) co_return std::nullopt;
    const QVariant value = reply->first().value<QDBusVariant>().variant();
    if (value.typeId() != QMetaType::QString) co_return std::nullopt;
    co_return value.toString();
}

QCoro::Task<bool> MprisClient::pause(const QString& busName) {
    const Answer reply =
        co_await call(QDBusMessage::createMethodCall(busName, kObjectPath, kPlayerInterface, QStringLiteral("Pause")));
    co_return reply.has_value();
}

QCoro::Task<bool> MprisClient::play(const QString& busName) {
    const Answer reply =
        co_await call(QDBusMessage::createMethodCall(busName, kObjectPath, kPlayerInterface, QStringLiteral("Play")));
    co_return reply.has_value();
}

}  // namespace quillsong::mpris
