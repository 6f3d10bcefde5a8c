#pragma once
#include <cstddef>

namespace quillsong::detail {

struct LanguageData {
    const char* code;
    const char* name;
    const char* flagCountry;  // two-letter country code of the flag shown for the language
};

inline constexpr std::size_t kLanguageCount = 100;
inline constexpr std::size_t kAppleLanguageCount = 11;
inline constexpr std::size_t kSonioxLanguageCount = 60;
extern const LanguageData kLanguageData[kLanguageCount];
extern const char* const kAppleLanguageCodes[kAppleLanguageCount];
extern const char* const kSonioxLanguageCodes[kSonioxLanguageCount];

}  // namespace quillsong::detail
