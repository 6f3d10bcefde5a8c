#pragma once
#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QThread>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>

namespace quillsong {

// One worker thread that runs submitted jobs one at a time, in order. This is how
// the engines keep every call on one native context on one thread: callers submit
// and co_await the returned future.
class SerialExecutor {
public:
    explicit SerialExecutor(const QString& threadName);
    ~SerialExecutor();  // finishes the jobs already queued, then stops the thread
    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    template <typename F>
    auto submit(F&& job) -> QFuture<std::invoke_result_t<F>> {
        using R = std::invoke_result_t<F>;
        auto promise = std::make_shared<QPromise<R>>();
        QFuture<R> future = promise->future();
        promise->start();
        auto task = std::make_shared<std::decay_t<F>>(std::forward<F>(job));
        post([promise, task] {
            try {
                if constexpr (std::is_void_v<R>) {
                    (*task)();
                } else {
                    promise->addResult((*task)());
                }
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
        return future;
    }

    bool isCurrentThread() const;

    // At quit: every executor's thread ends after the job it runs now (the engines'
    // abort callbacks see stopping() and end their runs early); jobs still queued, or
    // submitted later, never run. Returns once every thread has ended, so no native
    // computation outlives main(). Main thread.
    static void stopAll();
    static bool stopping();

private:
    void post(std::function<void()> job);
    QThread m_thread;
    QObject* m_worker = nullptr;
};

}  // namespace quillsong
