#pragma once
#include <QtConcurrent/QtConcurrentRun>
#include <QCoroFuture>
#include <QCoroTask>
#include <atomic>
#include <functional>
#include <memory>

namespace quillsong {

// Cooperative cancellation: QCoro tasks cannot be cancelled from outside, so a
// token is passed down and checked after every co_await.
class CancellationToken {
public:
    CancellationToken();
    void cancel() const;
    bool isCancelled() const;
    // Runs `callback` on cancellation (at once if already cancelled). Thread-safe.
    void onCancel(std::function<void()> callback) const;
    // Like onCancel, but the handler can be taken back: returns its id (0 when it
    // already ran because the token was cancelled). removeCancelHandler() returns
    // only once the handler is neither pending nor running on another thread.
    quint64 addCancelHandler(std::function<void()> callback) const;
    void removeCancelHandler(quint64 id) const;
    // For C callbacks such as whisper's abort callback.
    const std::atomic<bool>* flag() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// Waits `ms` milliseconds on the event loop; returns false when the token was
// cancelled first (the wait then ends at once).
QCoro::Task<bool> sleepFor(int ms, CancellationToken token = {});

// Runs CPU-bound work on the global thread pool and awaits its result:
//   auto n = co_await runInPool([&] { return heavyWork(); });
template <typename F>
auto runInPool(F&& work) {
    return QtConcurrent::run(std::forward<F>(work));
}

}  // namespace quillsong
