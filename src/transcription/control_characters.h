#pragma once
#include <QString>

namespace quillsong {

// `text` without the characters a terminal or a text field would act on rather than
// show: C0 and C1 controls other than newline and tab (a terminal escape sequence
// goes whole), DEL, and the bidirectional embedding, override and isolate
// characters. Letters, marks, emoji (joiners included) stay. Every text that is
// pasted or stored passes it: transcripts and language models' answers alike.
QString withoutControlCharacters(const QString& text);

}  // namespace quillsong
