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
ToastPresenter* g_presenter = nullptr;
}  // namespace

ToastPresenter& ToastPresenter::shared() {
    static LoggingToastPresenter fallback;
    return g_presenter ? *g_presenter : fallback;
}

void ToastPresenter::setShared(ToastPresenter* presenter) { g_presenter = presenter; }

}  // namespace quillsong
