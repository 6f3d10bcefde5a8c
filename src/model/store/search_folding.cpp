#include "model/store/search_folding.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace quillsong {

QString foldForSearch(const QString& text) {
    // Plain ASCII, the common case, needs no decomposition: lower case is its folding.
    bool ascii = true;
    for (QChar c : text)
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) return text.toLower();

    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString folded(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    folded.foldCase(U_FOLD_CASE_DEFAULT);
    if (U_FAILURE(status)) return QString(reinterpret_cast<const QChar*>(folded.getBuffer()), folded.length());
    const icu::UnicodeString decomposed = nfd->normalize(folded, status);
    if (U_FAILURE(status)) return QString(reinterpret_cast<const QChar*>(folded.getBuffer()), folded.length());

    QString out;
    out.reserve(decomposed.length());
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        i += U16_LENGTH(c);
        if (u_charType(c) == U_NON_SPACING_MARK) continue;
        if (U_IS_BMP(c)) {
            out.append(QChar(char16_t(c)));
        } else {
            out.append(QChar(char16_t(U16_LEAD(c))));
            out.append(QChar(char16_t(U16_TRAIL(c))));
        }
    }
    return out;
}

int codePointCount(const QString& text) {
    int count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ++i;
        ++count;
    }
    return count;
}

}  // namespace quillsong
