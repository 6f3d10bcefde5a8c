#include "dictation/text/transcription_output_filter.h"

#include "dictation/text/icu_text.h"
#include "transcription/control_characters.h"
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

}  // namespace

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
