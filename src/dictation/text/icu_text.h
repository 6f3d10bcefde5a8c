#pragma once
// Small bridges between QString and ICU, shared by the text steps of a dictation.
#include <QString>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <optional>

namespace quillsong::icutext {

// QString and icu::UnicodeString are both UTF-16: the conversions copy code units.
icu::UnicodeString toIcu(const QString& text);
QString fromIcu(const icu::UnicodeString& text);

// Replaces every match of `pattern` in `text` with the ICU replacement template
// `replacement` ($n for a group, \ quotes the next character). Returns nothing when
// the pattern does not compile or the template cannot be applied, so the caller can
// skip the step and keep its text.
std::optional<QString> replaceAll(const QString& text, const QString& pattern, const QString& replacement,
                                  uint32_t flags = 0);
std::optional<QString> replaceAll(const QString& text, const icu::RegexPattern& pattern, const QString& replacement);

// `pattern` compiled once per thread and kept, for the fixed patterns a step runs on
// every call; null when it does not compile.
const icu::RegexPattern* cachedPattern(const QString& pattern, uint32_t flags = 0);

// The full case folding ICU's case-insensitive matching compares: a literal can match
// `text` case-insensitively only where foldCase(literal) occurs in foldCase(text),
// so this is an exact quick test before a regular expression runs.
QString foldCase(const QString& text);

// `text` with every ASCII punctuation character backslash-quoted, so it matches
// itself inside an ICU pattern.
QString escapeForPattern(const QString& text);

}  // namespace quillsong::icutext
