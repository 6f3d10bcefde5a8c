#pragma once
// Finding a spoken assistant trigger word at the end or the start of a transcript
// and cutting it out. Pure functions; letters and numbers of every script count.
#include <QString>
#include <QStringList>

#include <optional>

namespace quillsong::TriggerWords {

struct Match {
    QString word;           // the configured word that matched, trimmed
    QString processedText;  // the transcript without it (possibly empty)
};

// Looks for every word at the end before looking for any at the start; within one
// end the longest word wins (ties keep the configured order). The word that matched
// is then also stripped from the other end when it is there.
std::optional<Match> detectAndStripTriggerWord(const QString& text, const QStringList& words);

// The text without `word` at its end (final ",.!?;:" ignored), or nothing when it
// does not end with the word or the word is the tail of a longer word.
std::optional<QString> stripTrailingTriggerWord(const QString& text, const QString& word);
// The text without `word` at its start, or nothing when it does not start with the
// word or the word is the head of a longer word.
std::optional<QString> stripLeadingTriggerWord(const QString& text, const QString& word);

}  // namespace quillsong::TriggerWords
