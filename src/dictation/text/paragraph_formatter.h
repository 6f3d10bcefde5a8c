#pragma once
#include <QString>

namespace quillsong {

// Breaks a long dictation into paragraphs of a few sentences: a paragraph takes
// sentences while it holds at most 49 words (the sentence that passes 49 still
// belongs to it) and is cut after its 4th sentence of 4 or more words when it would
// hold 5 or more such sentences. Paragraphs are separated by a blank line, the
// sentences of one paragraph by one space.
QString formatParagraphs(const QString& text);

// The locale whose sentence and word rules formatParagraphs uses for `text`: taken
// from the script that dominates its letters, English when none is recognised.
QString paragraphLanguage(const QString& text);

}  // namespace quillsong
