#pragma once
#include "model/records/transcription.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace quillsong {

class DataStore;

// Applies the user's dictionary of word replacements to a transcribed text.
namespace WordReplacementService {

// Applies every enabled rule of `store`, in the store's order. Main thread (the
// store's thread). A store that cannot be read leaves the text unchanged.
QString applyReplacements(const QString& text, const DataStore& store);

// Applies `rules` in order (disabled rules are skipped); each rule sees the text the
// previous ones wrote.
QString applyReplacements(const QString& text, const QList<WordReplacement>& rules);

// The spellings of a rule's original text: split at ",", trimmed, empty ones dropped.
QStringList spellings(const QString& originalText);

// True when `spelling` holds a character of a script written without spaces between
// words (kana, CJK ideographs, Hangul syllables, Thai); such spellings match as
// plain text anywhere, not as whole words.
bool needsPlainTextMatch(const QString& spelling);

}  // namespace WordReplacementService
}  // namespace quillsong
