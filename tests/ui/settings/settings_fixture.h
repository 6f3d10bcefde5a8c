#pragma once
// The settings page on a real settings file, a real shortcut registry and a hotkey
// manager over a dictation controller that only counts.
#include "input/hotkey_manager.h"
#include "input/keyboard_shortcuts.h"
#include "platform/defaults/user_defaults.h"
#include "support/counting_dictation.h"

#include <QApplication>
#include <QTest>

#include <memory>

namespace quillsong::test {

// Lets the event loop run for `ms` milliseconds.
inline void spin(int ms) { QTest::qWait(ms); }

}  // namespace quillsong::test
