#pragma once
#include <QString>

namespace quillsong {

// Cleans a language model's answer: removes the characters a terminal would act on
// (withoutControlCharacters: line breaks and tabs stay), <thinking>, <think> and
// <reasoning> blocks, trims it, and unwraps the answer while it is one element (an opening tag at
// the start and the closing tag of the same name at the end). Pure; any thread.
QString filterModelOutput(const QString& text);

}  // namespace quillsong
