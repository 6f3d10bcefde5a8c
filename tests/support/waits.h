#pragma once
// How long a test waits for an event of a peer, a rig or an engine (a window that is
// ready, a process that answers, a model that is loaded, a pipeline that ends) before
// it fails saying what it waited for. A calm run sees each such event within a few
// seconds; the bound is far above that, so that it holds on two cores loaded to four
// times their number, and below the tests' ctest time-out, so that a test that hangs
// fails where it waits. A wait that ends with its event costs nothing more.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <functional>

namespace quillsong::test {

inline constexpr int kEventWaitMs = 150000;

// Spins the event loop until `done` answers true or the time is up.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

}  // namespace quillsong::test
