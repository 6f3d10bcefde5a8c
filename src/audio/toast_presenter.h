#pragma once
// The seam through which audio code shows short toasts. The application shell
// installs its window-backed presenter at start-up; until then (and in tests) the
// default one logs the toast and plays the escape sound for errors.
#include <QString>

namespace quillsong::audio {

enum class ToastKind { error, warning, info, success };

class ToastPresenter {
public:
    virtual ~ToastPresenter() = default;
    virtual void showNotification(const QString& title, ToastKind kind, double durationSeconds) = 0;

    static ToastPresenter& shared();
    // Not owned; nullptr restores the default presenter.
    static void setShared(ToastPresenter* presenter);
};

}  // namespace quillsong::audio
