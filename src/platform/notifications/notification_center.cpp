#include "platform/notifications/notification_center.h"

#include <QThread>

namespace quillsong {
namespace {
// Known by name from start-up on, so queued connections and QVariants can carry it.
[[maybe_unused]] const int kNotificationType = qRegisterMetaType<quillsong::Notification>();
}  // namespace

NotificationCenter::NotificationCenter(QObject* parent) : QObject(parent) {
    qRegisterMetaType<quillsong::Notification>();
}

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

void NotificationCenter::post(const QString& name, const QVariant& object, const QVariantMap& userInfo) {
    Notification notification{name, object, userInfo};
    if (QThread::currentThread() != thread()) {
        // Observers live on the center's thread: a post from elsewhere is delivered there.
        QMetaObject::invokeMethod(
            this, [this, notification] { Q_EMIT posted(notification); }, Qt::QueuedConnection);
        return;
    }
    Q_EMIT posted(notification);
}

QMetaObject::Connection NotificationCenter::addObserver(const QString& name, QObject* context,
                                                        std::function<void(const Notification&)> handler) {
    // Without a context the observer stays for the center's lifetime.
    return connect(
        this, &NotificationCenter::posted, context ? context : this,
        [name, handler = std::move(handler)](const Notification& notification) {
            if (notification.name == name) handler(notification);
        },
        Qt::DirectConnection);
}

}  // namespace quillsong
