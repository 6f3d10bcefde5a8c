#include "platform/async/cancellation.h"

#include <QCoroTimer>
#include <QTimer>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace quillsong {

struct CancellationToken::State {
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    std::condition_variable idle;
    std::vector<std::pair<quint64, std::function<void()>>> handlers;
    quint64 nextId = 1;
    // Set while cancel() runs the handlers it took out of the list.
    bool running = false;
    std::thread::id runningThread;
};

CancellationToken::CancellationToken() : m_state(std::make_shared<State>()) {}

void CancellationToken::cancel() const {
    std::vector<std::pair<quint64, std::function<void()>>> handlers;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->cancelled.exchange(true)) return;
        handlers.swap(m_state->handlers);
        m_state->running = true;
        m_state->runningThread = std::this_thread::get_id();
    }
    for (auto& [id, handler] : handlers) handler();
    {
        std::lock_guard lock(m_state->mutex);
        m_state->running = false;
    }
    m_state->idle.notify_all();
}

bool CancellationToken::isCancelled() const { return m_state->cancelled.load(); }

void CancellationToken::onCancel(std::function<void()> callback) const { addCancelHandler(std::move(callback)); }

quint64 CancellationToken::addCancelHandler(std::function<void()> callback) const {
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->cancelled.load()) {
            const quint64 id = m_state->nextId++;
            m_state->handlers.emplace_back(id, std::move(callback));
            return id;
        }
    }
    callback();
    return 0;
}

void CancellationToken::removeCancelHandler(quint64 id) const {
    if (id == 0) return;
    std::unique_lock lock(m_state->mutex);
    auto& handlers = m_state->handlers;
    for (auto it = handlers.begin(); it != handlers.end(); ++it) {
        if (it->first == id) {
            handlers.erase(it);
            return;
        }
    }
    // Not in the list: cancel() may be running it right now on another thread.
    // Wait for that, so the caller can free what the handler refers to.
    if (m_state->running && m_state->runningThread != std::this_thread::get_id())
        m_state->idle.wait(lock, [this] { return !m_state->running; });
}

const std::atomic<bool>* CancellationToken::flag() const { return &m_state->cancelled; }

QCoro::Task<bool> sleepFor(int ms, CancellationToken token) {
    if (token.isCancelled()) co_return false;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);  // a coarse timer may end up to 5 % early
    QTimer* timerPtr = &timer;
    // The handler may run on any thread: it only posts to the timer's thread, and
    // the guard below makes sure it has finished before the timer goes away.
    const quint64 handler = token.addCancelHandler([timerPtr] {
        QMetaObject::invokeMethod(
            timerPtr, [timerPtr] { timerPtr->start(0); }, Qt::QueuedConnection);
    });
    struct Guard {
        const CancellationToken& token;
        quint64 id;
        ~Guard() { token.removeCancelHandler(id); }
    } guard{token, handler};
    if (token.isCancelled()) co_return false;
    timer.start(std::max(ms, 0));
    co_await timer;
    co_return !token.isCancelled();
}

}  // namespace quillsong
