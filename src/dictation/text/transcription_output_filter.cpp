#include "dictation/text/transcription_output_filter.h"

#include "dictation/text/icu_text.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"
#include "model/settings/settings_keys.h"

#include <QStringList>

#include <algorithm>

namespace quillsong::TranscriptionOutputFilter {
namespace {

const Log& transcriptionOutputFilterLog() {
    static const Log log("TranscriptionOutputFilter");
    return log;
}

// Each step replaces its matches by nothing; a pattern that does not compile leaves
// the text as it is.
void removeAll(QString& text, const QString& pattern, uint32_t flags = 0) {
    const icu::RegexPattern* compiled = icutext::cachedPattern(pattern, flags);
    if (!compiled) return;
    if (auto result = icutext::replaceAll(text, *compiled, QString())) text = std::move(*result);
}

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

const QStringList& fillerWords() {
    static const QStringList words{
        QStringLiteral("uh"),  QStringLiteral("um"),   QStringLiteral("uhm"), QStringLiteral("umm"),
        QStringLiteral("uhh"), QStringLiteral("uhhh"), QStringLiteral("ah"),  QStringLiteral("eh"),
        QStringLiteral("hmm"), QStringLiteral("hm"),   QStringLiteral("mmm"), QStringLiteral("mm"),
        QStringLiteral("mh"),  QStringLiteral("ha"),   QStringLiteral("ehh"),
    };
    return words;
}

QString filterTranscription(const QString& text, bool removeFillerWords) {
    QString result = withoutControlCharacters(text);

    // Each pattern runs only where it can match: a closing tag, an opening bracket or
    // the filler word (case-folded) must be in the text.
    if (result.contains(QLatin1String("</")))
        removeAll(result, QStringLiteral(R"(<([A-Za-z][A-Za-z0-9:_-]*)[^>]*>[\s\S]*?</\1>)"));

    if (result.contains(QLatin1Char('['))) removeAll(result, QStringLiteral(R"(\[.*?\])"));
    if (result.contains(QLatin1Char('('))) removeAll(result, QStringLiteral(R"(\(.*?\))"));
    if (result.contains(QLatin1Char('{'))) removeAll(result, QStringLiteral(R"(\{.*?\})"));

    if (removeFillerWords) {
        QString folded = icutext::foldCase(result);
        for (const QString& word : fillerWords()) {
            if (!folded.contains(word)) continue;
            const qsizetype before = result.size();
            removeAll(result, QStringLiteral(R"(\b)") + icutext::escapeForPattern(word) + QStringLiteral(R"(\b[,.]?)"),
                      UREGEX_CASE_INSENSITIVE);
            if (result.size() != before) folded = icutext::foldCase(result);
        }
    }

    if (const icu::RegexPattern* spaces = icutext::cachedPattern(QStringLiteral(R"(\s{2,})")))
        if (auto collapsed = icutext::replaceAll(result, *spaces, QStringLiteral(" "))) result = std::move(*collapsed);
    result = result.trimmed();

    if (result == text)
        transcriptionOutputFilterLog().notice(
            QStringLiteral("📝 Output filter result (unchanged): %1 characters").arg(result.size()));
    else
        transcriptionOutputFilterLog().notice(
            QStringLiteral("📝 Output filter result: %1 → %2 characters").arg(text.size()).arg(result.size()));
    return result;
}

QString filterTranscription(const QString& text, const UserDefaults& defaults) {
    return filterTranscription(text, defaults.boolValue(settings::removeFillerWords));
}

}  // namespace quillsong::TranscriptionOutputFilter
