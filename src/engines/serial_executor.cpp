#include "engines/serial_executor.h"

#include <QMetaObject>

namespace quillsong {

SerialExecutor::SerialExecutor(const QString& threadName) {
    m_thread.setObjectName(threadName);
    m_worker = new QObject;
    m_worker->moveToThread(&m_thread);
    m_thread.start();
}

SerialExecutor::~SerialExecutor() {
    // quit() is queued behind the jobs already posted, so they all run first.
    QMetaObject::invokeMethod(
        m_worker, [this] { m_thread.quit(); }, Qt::QueuedConnection);
    m_thread.wait();
    delete m_worker;  // its thread has stopped: no event can reach it any more
}

bool SerialExecutor::isCurrentThread() const { return QThread::currentThread() == &m_thread; }

void SerialExecutor::post(std::function<void()> job) {
    QMetaObject::invokeMethod(
        m_worker, [job = std::move(job)] { job(); }, Qt::QueuedConnection);
}

}  // namespace quillsong
