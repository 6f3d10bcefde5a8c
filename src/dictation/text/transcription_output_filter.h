#pragma once
#include <QString>
#include <QStringList>

namespace quillsong {

class UserDefaults;

// Cleans a raw engine text before anything else sees it: removes control characters
// (withoutControlCharacters), tag blocks
// (<think>…</think>), bracketed annotations ([BLANK_AUDIO], (laughs), {noise}),
// filler words when `RemoveFillerWords` is on, collapses white-space runs and trims.
// Whether a letter or digit is left is for the caller to check.
namespace TranscriptionOutputFilter {

// The hesitation sounds, in the order they are removed.
const QStringList& fillerWords();

// Removes the hesitation sounds when `removeFillerWords` (or the setting) is on.
QString filterTranscription(const QString& text, bool removeFillerWords);
QString filterTranscription(const QString& text, const UserDefaults& defaults);

}  // namespace TranscriptionOutputFilter
}  // namespace quillsong
