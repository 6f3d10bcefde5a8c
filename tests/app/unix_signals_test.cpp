// Quit requests from outside: a signal that comes before the watcher exists waits for it.
#include "app/unix_signals.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <csignal>
#include "support/waits.h"

using namespace quillsong;

TEST(UnixSignals, SignalBeforeTheWatcherExistsIsDeliveredToIt) {
    UnixSignalWatcher::installHandlers();  // first thing in main
    ASSERT_EQ(std::raise(SIGTERM), 0);     // without a handler this would end the test
    UnixSignalWatcher watcher;
    QSignalSpy quits(&watcher, &UnixSignalWatcher::quitRequested);
    ASSERT_TRUE(quits.wait(quillsong::test::kEventWaitMs));
    EXPECT_EQ(quits.first().first().toInt(), SIGTERM);
    ASSERT_EQ(std::raise(SIGINT), 0);
    ASSERT_TRUE(quits.wait(quillsong::test::kEventWaitMs));
    EXPECT_EQ(quits.last().first().toInt(), SIGINT);
}
