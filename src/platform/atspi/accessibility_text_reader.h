#pragma once
#include <QString>

#include <optional>

namespace quillsong {

// Reads the text around the caret of the focused text field of the frontmost
// application through AT-SPI 2. Main thread. Every D-Bus call waits at most
// kCallTimeoutMs and the whole read at most kReadBudgetMs; an accessibility bus or
// application that does not answer gives no context.
namespace AccessibilityTextReader {

inline constexpr int kContextLength = 200;  // characters on each side
inline constexpr int kCallTimeoutMs = 250;
inline constexpr int kReadBudgetMs = 600;

struct CursorContext {
    QString textBefore;                       // up to 200 characters before the selection or caret
    QString textAfter;                        // up to 200 characters after the selection
    std::optional<QString> charBeforeCursor;  // last grapheme of textBefore
    std::optional<QString> charAfterCursor;   // first grapheme of textAfter
};

// The context built from the two sides: the characters next to the cursor are the
// grapheme clusters at the inner ends of the texts.
CursorContext makeCursorContext(const QString& textBefore, const QString& textAfter);

// The focused element's caret or selection and the text around it; nothing when the
// accessibility bus does not answer, nothing has the focus, the focused element has
// no text interface or its caret cannot be read. A side that cannot be read is empty.
std::optional<CursorContext> readCursorContext();

// The text selected in the focused element; nothing when nothing is selected or the
// bus, the element or its text interface does not answer.
std::optional<QString> readSelectedText();

// True when the accessibility bus answers (the Linux form of the accessibility
// trust check).
bool isAccessibilityAvailable();

}  // namespace AccessibilityTextReader
}  // namespace quillsong
