// Generated once from the catalogue text; edit with care.
#include "model/catalog/language_data.h"

namespace quillsong::detail {

// A row holds a code, an English name and a country. fullLanguageTable() takes the first two and
// flagEmojiForLanguage() pairs the first with the third, so a code must stay unique here. The
// country has to be two capital letters, because each is shifted to a regional indicator symbol:
// "ZA" becomes U+1F1FF U+1F1E6. Codes may have three letters, as haw and yue do. kLanguageCount
// fixes the size: extra rows fail to compile, while missing ones would be zero-filled and add an
// entry with an empty code.
const LanguageData kLanguageData[kLanguageCount] = {
    {"af", R"qsp(Afrikaans)qsp", "ZA"},   {"am", R"qsp(Amharic)qsp", "ET"},
    {"ar", R"qsp(Arabic)qsp", "SA"},      {"as", R"qsp(Assamese)qsp", "IN"},
    {"az", R"qsp(Azerbaijani)qsp", "AZ"}, {"ba", R"qsp(Bashkir)qsp", "RU"},
    {"be", R"qsp(Belarusian)qsp", "BY"},  {"bg", R"qsp(Bulgarian)qsp", "BG"},
    {"bn", R"qsp(Bengali)qsp", "BD"},     {"bo", R"qsp(Tibetan)qsp", "CN"},
    {"br", R"qsp(Breton)qsp", "FR"},      {"bs", R"qsp(Bosnian)qsp", "BA"},
    {"ca", R"qsp(Catalan)qsp", "ES"},     {"cs", R"qsp(Czech)qsp", "CZ"},
    {"cy", R"qsp(Welsh)qsp", "GB"},       {"da", R"qsp(Danish)qsp", "DK"},
    {"de", R"qsp(German)qsp", "DE"},      {"el", R"qsp(Greek)qsp", "GR"},
    {"en", R"qsp(English)qsp", "US"},     {"es", R"qsp(Spanish)qsp", "ES"},
    {"et", R"qsp(Estonian)qsp", "EE"},    {"eu", R"qsp(Basque)qsp", "ES"},
    {"fa", R"qsp(Persian)qsp", "IR"},     {"fi", R"qsp(Finnish)qsp", "FI"},
    {"fo", R"qsp(Faroese)qsp", "FO"},     {"fr", R"qsp(French)qsp", "FR"},
    {"gl", R"qsp(Galician)qsp", "ES"},    {"gu", R"qsp(Gujarati)qsp", "IN"},
    {"ha", R"qsp(Hausa)qsp", "NG"},       {"haw", R"qsp(Hawaiian)qsp", "US"},
    {"he", R"qsp(Hebrew)qsp", "IL"},      {"hi", R"qsp(Hindi)qsp", "IN"},
    {"hr", R"qsp(Croatian)qsp", "HR"},    {"ht", R"qsp(Haitian Creole)qsp", "HT"},
    {"hu", R"qsp(Hungarian)qsp", "HU"},   {"hy", R"qsp(Armenian)qsp", "AM"},
    {"id", R"qsp(Indonesian)qsp", "ID"},  {"is", R"qsp(Icelandic)qsp", "IS"},
    {"it", R"qsp(Italian)qsp", "IT"},     {"ja", R"qsp(Japanese)qsp", "JP"},
    {"jw", R"qsp(Javanese)qsp", "ID"},    {"ka", R"qsp(Georgian)qsp", "GE"},
    {"kk", R"qsp(Kazakh)qsp", "KZ"},      {"km", R"qsp(Khmer)qsp", "KH"},
    {"kn", R"qsp(Kannada)qsp", "IN"},     {"ko", R"qsp(Korean)qsp", "KR"},
    {"la", R"qsp(Latin)qsp", "VA"},       {"lb", R"qsp(Luxembourgish)qsp", "LU"},
    {"ln", R"qsp(Lingala)qsp", "CD"},     {"lo", R"qsp(Lao)qsp", "LA"},
    {"lt", R"qsp(Lithuanian)qsp", "LT"},  {"lv", R"qsp(Latvian)qsp", "LV"},
    {"mg", R"qsp(Malagasy)qsp", "MG"},    {"mi", R"qsp(Maori)qsp", "NZ"},
    {"mk", R"qsp(Macedonian)qsp", "MK"},  {"ml", R"qsp(Malayalam)qsp", "IN"},
    {"mn", R"qsp(Mongolian)qsp", "MN"},   {"mr", R"qsp(Marathi)qsp", "IN"},
    {"ms", R"qsp(Malay)qsp", "MY"},       {"mt", R"qsp(Maltese)qsp", "MT"},
    {"my", R"qsp(Myanmar)qsp", "MM"},     {"ne", R"qsp(Nepali)qsp", "NP"},
    {"nl", R"qsp(Dutch)qsp", "NL"},       {"nn", R"qsp(Norwegian Nynorsk)qsp", "NO"},
    {"no", R"qsp(Norwegian)qsp", "NO"},   {"oc", R"qsp(Occitan)qsp", "FR"},
    {"pa", R"qsp(Punjabi)qsp", "IN"},     {"pl", R"qsp(Polish)qsp", "PL"},
    {"ps", R"qsp(Pashto)qsp", "AF"},      {"pt", R"qsp(Portuguese)qsp", "PT"},
    {"ro", R"qsp(Romanian)qsp", "RO"},    {"ru", R"qsp(Russian)qsp", "RU"},
    {"sa", R"qsp(Sanskrit)qsp", "IN"},    {"sd", R"qsp(Sindhi)qsp", "PK"},
    {"si", R"qsp(Sinhala)qsp", "LK"},     {"sk", R"qsp(Slovak)qsp", "SK"},
    {"sl", R"qsp(Slovenian)qsp", "SI"},   {"sn", R"qsp(Shona)qsp", "ZW"},
    {"so", R"qsp(Somali)qsp", "SO"},      {"sq", R"qsp(Albanian)qsp", "AL"},
    {"sr", R"qsp(Serbian)qsp", "RS"},     {"su", R"qsp(Sundanese)qsp", "ID"},
    {"sv", R"qsp(Swedish)qsp", "SE"},     {"sw", R"qsp(Swahili)qsp", "TZ"},
    {"ta", R"qsp(Tamil)qsp", "IN"},       {"te", R"qsp(Telugu)qsp", "IN"},
    {"tg", R"qsp(Tajik)qsp", "TJ"},       {"th", R"qsp(Thai)qsp", "TH"},
    {"tk", R"qsp(Turkmen)qsp", "TM"},     {"tl", R"qsp(Tagalog)qsp", "PH"},
    {"tr", R"qsp(Turkish)qsp", "TR"},     {"tt", R"qsp(Tatar)qsp", "RU"},
    {"uk", R"qsp(Ukrainian)qsp", "UA"},   {"ur", R"qsp(Urdu)qsp", "PK"},
    {"uz", R"qsp(Uzbek)qsp", "UZ"},       {"vi", R"qsp(Vietnamese)qsp", "VN"},
    {"yi", R"qsp(Yiddish)qsp", "IL"},     {"yo", R"qsp(Yoruba)qsp", "NG"},
    {"yue", R"qsp(Cantonese)qsp", "HK"},  {"zh", R"qsp(Chinese)qsp", "CN"},
};

// Codes only: appleLanguageTable() looks up the names in kLanguageData. A code must therefore be
// spelled exactly as in that table, since one that is not found there is dropped without an error.
// "auto" is not listed and is not added later, so the resulting table has 11 entries.
const char* const kAppleLanguageCodes[kAppleLanguageCount] = {
    "ar", "de", "en", "es", "fr", "it", "ja", "ko", "pt", "yue", "zh",
};

// These follow the order of the English names, not of the codes: af, sq, ar stand for Afrikaans,
// Albanian, Arabic. The lookup goes code by code, so the order does not affect which languages are
// found. All 60 codes have a row in kLanguageData; a new one needs a row there too, and
// kSonioxLanguageCount raised. "auto" stays out because sonioxLanguageTable() adds it itself.
const char* const kSonioxLanguageCodes[kSonioxLanguageCount] = {
    "af", "sq", "ar", "az", "eu", "be", "bn", "bs", "bg", "ca", "zh", "hr", "cs", "da", "nl",
    "en", "et", "fi", "fr", "gl", "de", "el", "gu", "he", "hi", "hu", "id", "it", "ja", "kn",
    "kk", "ko", "lv", "lt", "mk", "ms", "ml", "mr", "no", "fa", "pl", "pt", "pa", "ro", "ru",
    "sr", "sk", "sl", "es", "sw", "sv", "tl", "ta", "te", "th", "tr", "uk", "ur", "vi", "cy",
};

}  // namespace quillsong::detail
