#include "support/async.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {
QCoro::Task<int> failing() {
    co_await QCoro::Task<void>([]() -> QCoro::Task<void> { co_return; }());
    throw std::runtime_error("boom");
}
QCoro::Task<int> answering() { co_return 42; }
}  // namespace

TEST(TestAwait, ReturnsValuesAndRethrowsInsteadOfHanging) {
    EXPECT_EQ(quillsong::test::await(answering()), 42);
    EXPECT_THROW(quillsong::test::await(failing()), std::runtime_error);
}
