#include "dictation/text/icu_text.h"

#include <map>
#include <memory>
#include <utility>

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
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(toIcu(pattern), flags, parseError, status));
    if (U_FAILURE(status) || !compiled) return std::nullopt;
    return replaceAll(text, *compiled, replacement);
}

std::optional<QString> replaceAll(const QString& text, const icu::RegexPattern& pattern, const QString& replacement) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input = toIcu(text);
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(input, status));
    if (U_FAILURE(status) || !matcher) return std::nullopt;
    const icu::UnicodeString result = matcher->replaceAll(toIcu(replacement), status);
    if (U_FAILURE(status)) return std::nullopt;
    return fromIcu(result);
}

const icu::RegexPattern* cachedPattern(const QString& pattern, uint32_t flags) {
    thread_local std::map<std::pair<QString, uint32_t>, std::unique_ptr<icu::RegexPattern>> patterns;
    auto [it, added] = patterns.try_emplace({pattern, flags});
    if (added) {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        it->second.reset(icu::RegexPattern::compile(toIcu(pattern), flags, parseError, status));
        if (U_FAILURE(status)) it->second.reset();
    }
    return it->second.get();
}

QString foldCase(const QString& text) {
    // ASCII folds to its lower case, the common case of a dictation in a Latin script.
    qsizetype firstUpper = -1;
    bool ascii = true;
    for (qsizetype i = 0; i < text.size() && ascii; ++i) {
        const char16_t u = text[i].unicode();
        ascii = u < 0x80;
        if (firstUpper < 0 && u >= 'A' && u <= 'Z') firstUpper = i;
    }
    if (ascii) {
        if (firstUpper < 0) return text;
        QString folded = text;
        QChar* data = folded.data();
        for (qsizetype i = firstUpper; i < folded.size(); ++i)
            if (data[i].unicode() >= 'A' && data[i].unicode() <= 'Z') data[i] = QChar(data[i].unicode() + 0x20);
        return folded;
    }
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
