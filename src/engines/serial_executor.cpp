#include "engines/serial_executor.h"

#include <QMetaObject>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace quillsong {
namespace {
std::atomic<bool> g_stopping{false};
std::mutex g_executorsLock;
std::vector<SerialExecutor*>& executors() {
    static auto* all = new std::vector<SerialExecutor*>;  // never destroyed: executors may outlive statics
    return *all;
}
}  // namespace

SerialExecutor::SerialExecutor(const QString& threadName) {
    m_thread.setObjectName(threadName);
    m_worker = new QObject;
    m_worker->moveToThread(&m_thread);
    m_thread.start();
    std::lock_guard lock(g_executorsLock);
    executors().push_back(this);
}

bool SerialExecutor::stopping() { return g_stopping.load(std::memory_order_relaxed); }

void SerialExecutor::stopAll() {
    g_stopping = true;
    std::lock_guard lock(g_executorsLock);
    for (SerialExecutor* executor : executors()) executor->m_thread.quit();
    for (SerialExecutor* executor : executors()) executor->m_thread.wait();
}

SerialExecutor::~SerialExecutor() {
    {
        std::lock_guard lock(g_executorsLock);
        auto& all = executors();
        all.erase(std::remove(all.begin(), all.end(), this), all.end());
    }
    // quit() is queued behind the jobs already posted, so they all run first.
    QMetaObject::invokeMethod(
        m_worker, [this] { m_thread.quit(); }, Qt::QueuedConnection);
    m_thread.wait();
    delete m_worker;  // its thread has stopped: no event can reach it any more
}

bool SerialExecutor::isCurrentThread() const { return QThread::currentThread() == &m_thread; }

void SerialExecutor::post(std::function<void()> job) {
    QMetaObject::invokeMethod(
        m_worker,
        [job = std::move(job)] {
            if (!stopping()) job();
        },
        Qt::QueuedConnection);
}

}  // namespace quillsong
