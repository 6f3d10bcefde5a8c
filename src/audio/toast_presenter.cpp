/*
 * Hands out the installed toast presenter, or a built-in one that logs when none is set.
 */
#include "audio/toast_presenter.h"

#include "audio/sound_manager.h"
#include "platform/log/log.h"

namespace quillsong::audio {
namespace {

class LoggingPresenter final : public ToastPresenter {
public:
    void showNotification(const QString& title, ToastKind kind, double durationSeconds) override {
        static const Log log("NotificationManager");
        // Indexed by the enum's value, so the order must match ToastKind: error is 0, success is
        // 3.
        static const char* names[] = {"error", "warning", "info", "success"};
        // The title is filled in last, so a "%1" inside it stays plain text.
        log.notice(QStringLiteral("Toast (%1, %2 s): %3").arg(QLatin1String(names[int(kind)])).arg(durationSeconds).arg(title));
        if (kind == ToastKind::error) SoundManager::shared().playEscSound();
    }
};

ToastPresenter* g_presenter = nullptr;

}  // namespace

ToastPresenter& ToastPresenter::shared() {
    static LoggingPresenter fallback;
    return g_presenter ? *g_presenter : fallback;
}

void ToastPresenter::setShared(ToastPresenter* presenter) { g_presenter = presenter; }

}  // namespace quillsong::audio
