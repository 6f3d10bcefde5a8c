#pragma once
#include <QString>

#include <functional>

namespace quillsong {

enum class NotificationType { error, warning, info, success };

// Shows short messages to the user. The application hands its toast window to the
// services that speak to the user; a service given none writes to the log.
class ToastPresenter {
public:
    virtual ~ToastPresenter() = default;
    virtual void showNotification(const QString& title, NotificationType type, double durationSeconds) = 0;
    // With an action run when the user clicks the toast; presenters without clickable
    // toasts show the title alone.
    virtual void showNotification(const QString& title, NotificationType type, std::function<void()> onTap,
                                  double durationSeconds) {
        (void)onTap;
        showNotification(title, type, durationSeconds);
    }

    // A presenter that writes each message to the log: for services run without a
    // toast window (tests, tools).
    static ToastPresenter& logOnly();
};

}  // namespace quillsong
