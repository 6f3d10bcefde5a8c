#pragma once
#include "platform/atspi/accessibility_text_reader.h"

#include <QString>

#include <optional>

namespace quillsong {

// Fits a text that is about to be pasted to the text around the cursor. Callers
// apply applyCapitalization first and applySpacing to its result, with one context.
namespace TextInsertionFormatter {

using CursorContext = AccessibilityTextReader::CursorContext;

// True at the start of the document, after only blank space, or when the text
// before ends (spaces and tabs aside) with ".", "!", "?" or a line break.
bool isAtSentenceStart(const CursorContext& context);

// Upper-cases the first character at a sentence start; in the middle of a sentence
// lower-cases it unless the first word is all capitals (acronyms, "I").
QString applyCapitalization(const QString& text, const CursorContext& context);

// Adds a space before the text when it would stick to the previous word or
// punctuation, and one after it unless white space or punctuation follows.
QString applySpacing(const QString& text, const CursorContext& context);

// The text as it is pasted: with `appendTrailingSpace`, fitted to `context` (both
// steps above), or given one trailing space when no context could be read.
QString fitForInsertion(const QString& text, bool appendTrailingSpace, const std::optional<CursorContext>& context);

}  // namespace TextInsertionFormatter
}  // namespace quillsong
