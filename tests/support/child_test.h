#pragma once
// A test that must run in a process of its own environment (another display, another
// platform plugin): the test program runs that one test again as a child.
#include <gtest/gtest.h>

#include <QProcessEnvironment>
#include <QString>

namespace quillsong::test {

// Runs the disabled test `name` of this program in a child process whose environment
// also has `extra`; passes when it passes there, else fails with the child's output.
::testing::AssertionResult passesInChild(const QString& name, const QProcessEnvironment& extra, int timeoutMs = 240000);

}  // namespace quillsong::test
