#pragma once
// An unbounded asynchronous stream with one consumer: the producer side (yield,
// finish) may be used from any thread and never blocks; the consumer awaits next()
// on the thread that created the stream (the main thread). Values are read in the
// order they were yielded; after finish() the values already buffered are still
// read, then next() gives nullopt. Shared by pointer, so a suspended consumer keeps
// the stream alive.
//
//   auto events = AsyncStream<Event>::create();
//   events->yield(Event{...});                   // any thread
//   auto reading = events->next(token);  // then co_await std::move(reading)
#include "platform/async/cancellation.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <coroutine>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quillsong {

template <typename T>
class AsyncStream : public std::enable_shared_from_this<AsyncStream<T>> {
    struct Private {};

public:
    explicit AsyncStream(Private) {}
    static std::shared_ptr<AsyncStream> create() { return std::make_shared<AsyncStream>(Private{}); }
    AsyncStream(const AsyncStream&) = delete;
    AsyncStream& operator=(const AsyncStream&) = delete;

    // Appends one value; does nothing once the stream is finished.
    void yield(T value) {
        std::unique_lock lock(m_mutex);
        if (m_finished) return;
        m_values.push_back(std::move(value));
        wakeLocked(lock);
    }

    // Ends the stream after the values already buffered. Idempotent.
    void finish() {
        std::unique_lock lock(m_mutex);
        if (m_finished) return;
        m_finished = true;
        wakeLocked(lock);
    }

    bool isFinished() const {
        std::lock_guard lock(m_mutex);
        return m_finished;
    }
    // Takes every value buffered now, in order (for a producer that turns to another
    // route).
    std::deque<T> takeAll() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_values, {});
    }
    // Values buffered and not read yet.
    std::size_t pending() const {
        std::lock_guard lock(m_mutex);
        return m_values.size();
    }

    // The next value; nullopt once the stream is finished and drained, or when
    // `token` is cancelled (then at once, buffered values stay for a later read).
    // One consumer at a time.
    QCoro::Task<std::optional<T>> next(CancellationToken token = {}) {
        auto self = this->shared_from_this();  // the stream outlives the wait
        if (token.isCancelled()) co_return std::nullopt;
        const quint64 handler = token.addCancelHandler([weak = this->weak_from_this()] {
            if (auto stream = weak.lock()) {
                std::unique_lock lock(stream->m_mutex);
                stream->wakeLocked(lock);
            }
        });
        Awaiter awaiter{this, &token};  // named: GCC 12 would destroy a temporary twice
        std::optional<T> value = co_await awaiter;
        token.removeCancelHandler(handler);
        co_return value;
    }

private:
    struct Awaiter {
        AsyncStream* stream;
        const CancellationToken* token;
        bool await_ready() const {
            std::lock_guard lock(stream->m_mutex);
            return stream->readyLocked(*token);
        }
        bool await_suspend(std::coroutine_handle<> handle) {
            std::lock_guard lock(stream->m_mutex);
            if (stream->readyLocked(*token)) return false;
            stream->m_waiter = handle;
            return true;
        }
        std::optional<T> await_resume() {
            std::lock_guard lock(stream->m_mutex);
            if (token->isCancelled() || stream->m_values.empty()) return std::nullopt;
            T value = std::move(stream->m_values.front());
            stream->m_values.pop_front();
            return value;
        }
    };

    bool readyLocked(const CancellationToken& token) const {
        return !m_values.empty() || m_finished || token.isCancelled();
    }

    // Resumes a suspended consumer on its own thread, never inside the producer's call.
    void wakeLocked(std::unique_lock<std::mutex>& lock) {
        std::coroutine_handle<> waiter = std::exchange(m_waiter, nullptr);
        lock.unlock();
        if (waiter)
            QMetaObject::invokeMethod(
                &m_context, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }

    mutable std::mutex m_mutex;
    std::deque<T> m_values;
    bool m_finished = false;
    std::coroutine_handle<> m_waiter;
    QObject m_context;  // lives on the consumer's thread
};

}  // namespace quillsong
