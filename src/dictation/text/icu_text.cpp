#include "dictation/text/icu_text.h"

#include <memory>

namespace quillsong::icutext {

icu::UnicodeString toIcu(const QString& text) {
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
}

QString fromIcu(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

std::optional<QString> replaceAll(const QString& text, const QString& pattern, const QString& replacement,
                                  uint32_t flags) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(toIcu(pattern), flags, parseError, status));
    if (U_FAILURE(status) || !compiled) return std::nullopt;
    const icu::UnicodeString input = toIcu(text);
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(input, status));
    if (U_FAILURE(status) || !matcher) return std::nullopt;
    const icu::UnicodeString result = matcher->replaceAll(toIcu(replacement), status);
    if (U_FAILURE(status)) return std::nullopt;
    return fromIcu(result);
}

QString foldCase(const QString& text) {
    icu::UnicodeString folded = toIcu(text);
    folded.foldCase(U_FOLD_CASE_DEFAULT);
    return fromIcu(folded);
}

QString escapeForPattern(const QString& text) {
    QString escaped;
    escaped.reserve(text.size() * 2);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool asciiPunct = u < 0x80 && u > 0x20 && !c.isLetterOrNumber();
        if (asciiPunct) escaped += QLatin1Char('\\');
        escaped += c;
    }
    return escaped;
}

}  // namespace quillsong::icutext
