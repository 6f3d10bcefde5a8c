#include "platform/notifications/toast_presenter.h"

#include "platform/log/log.h"

namespace quillsong {
namespace {
class LoggingToastPresenter : public ToastPresenter {
public:
    void showNotification(const QString& title, NotificationType type, double) override {
        static const Log log("Toast");
        if (type == NotificationType::error) log.error(title);
        else log.notice(title);
    }
};
}  // namespace

ToastPresenter& ToastPresenter::logOnly() {
    static LoggingToastPresenter presenter;
    return presenter;
}

}  // namespace quillsong
