#pragma once
// Time for the overlays (recorder panels, toasts): the wall clock the level bars
// animate by and cancellable one-shot delays (the popovers' hover-close). Tests
// substitute a clock they advance by hand.
#include <QObject>

#include <functional>
#include <memory>

namespace quillsong {

class OverlayClock {
public:
    virtual ~OverlayClock() = default;

    // Seconds since 1 January 1970.
    virtual double now() const = 0;

    // Runs `work` on the main thread after `ms`, unless the returned handle is
    // cancelled or destroyed first.
    class Pending {
    public:
        virtual ~Pending() = default;
    };
    virtual std::unique_ptr<Pending> after(int ms, std::function<void()> work) = 0;

    // The real clock (system time, Qt timers).
    static OverlayClock& system();
};

}  // namespace quillsong
