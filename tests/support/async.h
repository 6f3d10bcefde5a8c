#pragma once
// Runs a QCoro task to completion on the test's event loop.
#include <QCoroTask>

namespace quillsong::test {

template <typename T>
T await(QCoro::Task<T>&& task) {
    return QCoro::waitFor(std::move(task));
}

inline void await(QCoro::Task<void>&& task) { QCoro::waitFor(std::move(task)); }

}  // namespace quillsong::test
