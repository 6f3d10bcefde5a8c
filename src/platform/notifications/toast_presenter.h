#pragma once
#include <QString>

#include <functional>

namespace quillsong {

enum class NotificationType { error, warning, info, success };

// Shows short messages to the user. The application installs its toast window;
// until then the messages go to the log.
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

    // The installed presenter, or the logging one. The caller keeps ownership.
    static ToastPresenter& shared();
    static void setShared(ToastPresenter* presenter);
};

}  // namespace quillsong
