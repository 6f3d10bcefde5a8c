#pragma once
#include <QString>

namespace quillsong {

enum class NotificationType { error, warning, info, success };

// Shows short messages to the user. The application installs its toast window;
// until then the messages go to the log.
class ToastPresenter {
public:
    virtual ~ToastPresenter() = default;
    virtual void showNotification(const QString& title, NotificationType type, double durationSeconds) = 0;

    // The installed presenter, or the logging one. The caller keeps ownership.
    static ToastPresenter& shared();
    static void setShared(ToastPresenter* presenter);
};

}  // namespace quillsong
