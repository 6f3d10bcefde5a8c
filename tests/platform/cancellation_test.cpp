#include "platform/async/cancellation.h"

#include "support/async.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <thread>

using quillsong::CancellationToken;
using quillsong::runInPool;
using quillsong::sleepFor;
using quillsong::test::await;

namespace {
constexpr int kLongSleep = 600000;  // far beyond the test's own timeout
}

TEST(Cancellation, CancelDuringSleepEndsItAtOnce) {
    CancellationToken token;
    QTimer::singleShot(20, [token] { token.cancel(); });
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_FALSE(await(sleepFor(kLongSleep, token)));
    EXPECT_LT(elapsed.elapsed(), kLongSleep);
    EXPECT_TRUE(token.isCancelled());
    EXPECT_TRUE(token.flag()->load());

    EXPECT_FALSE(await(sleepFor(kLongSleep, token)));  // already cancelled: no wait at all
}

TEST(Cancellation, CancelFromAnotherThreadEndsTheSleep) {
    CancellationToken token;
    std::thread canceller([token] {
        QThread::msleep(20);
        token.cancel();
    });
    EXPECT_FALSE(await(sleepFor(kLongSleep, token)));
    canceller.join();
}

TEST(Cancellation, FinishedSleepsLeaveNothingBehindOnTheToken) {
    CancellationToken token;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(await(sleepFor(1, token)));
    EXPECT_TRUE(await(sleepFor(0)));
    // The timers of the finished sleeps are gone: cancelling now must not reach them.
    token.cancel();
    QCoreApplication::processEvents();
}

TEST(Cancellation, OnCancelRunsOnceAndAtOnceWhenAlreadyCancelled) {
    CancellationToken token;
    int before = 0;
    int removed = 0;
    token.onCancel([&] { ++before; });
    token.removeCancelHandler(token.addCancelHandler([&] { ++removed; }));
    CancellationToken copy = token;
    copy.cancel();
    token.cancel();
    EXPECT_EQ(before, 1);
    EXPECT_EQ(removed, 0);

    bool after = false;
    token.onCancel([&] { after = true; });
    EXPECT_TRUE(after);
}

TEST(Cancellation, RunInPoolComputesOffTheMainThread) {
    auto task = []() -> QCoro::Task<std::pair<int, QThread*>> {
        co_return co_await runInPool([] { return std::pair{6 * 7, QThread::currentThread()}; });
    };
    const auto [value, thread] = await(task());
    EXPECT_EQ(value, 42);
    EXPECT_NE(thread, QThread::currentThread());
}
