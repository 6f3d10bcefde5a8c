#pragma once
// Answers another program's dialog the way a user would, through the accessibility
// bus: the desktop portals' permission dialogs on the desktop rigs.
#include <gtest/gtest.h>
#include "support/waits.h"

#include <QList>
#include <QString>

namespace quillsong::test {

struct DialogControl {
    enum class Kind { checkBox, button };
    Kind kind;
    QString label;  // without the mnemonic mark
};

// Waits until a window of the application whose accessible name is `application` shows
// each control in turn, then ticks it (a check box that is not ticked yet) or presses
// it. On failure the message lists what the application's windows showed.
::testing::AssertionResult answerDialog(const QString& application, const QList<DialogControl>& controls,
                                        int timeoutMs = kEventWaitMs);

}  // namespace quillsong::test
