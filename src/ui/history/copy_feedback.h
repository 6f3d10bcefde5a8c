#pragma once
#include <QString>

class QAbstractButton;

namespace quillsong {

// Copies `text` to the clipboard (not transient) and shows "Copied" on the button for
// 1.5 s; a later copy keeps it for its own 1.5 s.
void copyWithFeedback(const QString& text, QAbstractButton* button);

}  // namespace quillsong
