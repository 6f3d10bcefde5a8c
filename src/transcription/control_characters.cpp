#include "transcription/control_characters.h"

#include <algorithm>

namespace quillsong {
namespace {

bool isStrippedControl(char16_t c) {
    if (c == u'\n' || c == u'\t') return false;
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

// Where the escape sequence starting at `at` (ESC or the C1 CSI) ends: one past it.
qsizetype escapeSequenceEnd(const QString& text, qsizetype at) {
    const qsizetype n = text.size();
    qsizetype i = at + 1;
    bool csi = text[at] == QChar(0x9b);
    if (text[at] == QChar(0x1b) && i < n) {
        if (text[i] == u'[') {
            csi = true;
            ++i;
        } else if (text[i] == u']') {  // an operating-system command, to BEL or ESC backslash
            for (++i; i < n; ++i) {
                if (text[i] == QChar(0x07)) return i + 1;
                if (text[i] == QChar(0x1b) && i + 1 < n && text[i + 1] == u'\\') return i + 2;
            }
            return n;
        }
    }
    if (!csi) return at + 1;
    while (i < n && text[i].unicode() >= 0x20 && text[i].unicode() <= 0x3f) ++i;  // parameters, intermediates
    if (i < n && text[i].unicode() >= 0x40 && text[i].unicode() <= 0x7e) return i + 1;
    return i;
}

}  // namespace

QString withoutControlCharacters(const QString& text) {
    if (std::none_of(text.begin(), text.end(), [](QChar c) { return isStrippedControl(c.unicode()); })) return text;
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const char16_t c = text[i].unicode();
        if (c == 0x1b || c == 0x9b) {
            i = escapeSequenceEnd(text, i);
        } else {
            if (!isStrippedControl(c)) result.append(text[i]);
            ++i;
        }
    }
    return result;
}

}  // namespace quillsong
