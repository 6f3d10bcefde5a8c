#pragma once
// The text steps of a dictation between the output filter and trigger-word detection.
#include <QString>

namespace quillsong {

class DataStore;

// Whether `text` holds a letter or a digit of any script.
bool hasLetterOrDigit(const QString& text);

// Trims the filtered text, splits it into paragraphs when "IsTextFormattingEnabled"
// is on, and applies the enabled word replacements of `store` (none: no rules).
QString processTranscript(const QString& filteredText, const DataStore* store);

}  // namespace quillsong
