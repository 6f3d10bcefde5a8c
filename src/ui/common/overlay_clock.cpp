#include "ui/common/overlay_clock.h"

#include <QDateTime>
#include <QTimer>

namespace quillsong {
namespace {

class TimerPending : public OverlayClock::Pending {
public:
    TimerPending(int ms, std::function<void()> work) : m_work(std::move(work)) {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // The work may destroy this handle: run a copy.
            const auto work = m_work;
            work();
        });
        m_timer.start(ms);
    }

private:
    std::function<void()> m_work;
    QTimer m_timer;
};

class SystemClock : public OverlayClock {
public:
    double now() const override { return QDateTime::currentMSecsSinceEpoch() / 1000.0; }
    std::unique_ptr<Pending> after(int ms, std::function<void()> work) override {
        return std::make_unique<TimerPending>(ms, std::move(work));
    }
};

}  // namespace

OverlayClock& OverlayClock::system() {
    static SystemClock clock;
    return clock;
}

}  // namespace quillsong
