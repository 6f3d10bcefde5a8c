#pragma once
#include "model/catalog/transcription_model.h"

#include <QStringList>

namespace quillsong {

// "auto" ("Auto-detect") and the 100 languages; built once.
const LanguageTable& fullLanguageTable();
// The single entry "en" "English".
const LanguageTable& englishLanguageTable();
// The 11 languages of the system transcriber (no "auto").
LanguageTable appleLanguageTable();
// Soniox's 60 languages and "auto" (61 entries).
LanguageTable sonioxLanguageTable();

// The flag shown next to a language: the globe for "auto", the white flag for a code
// without a flag.
QString flagEmojiForLanguage(const QString& code);

// The codes of the user's preferred languages that `supported` offers, in preference
// order, without repeats. `preferredIdentifiers` are locale identifiers such as
// "de-CH"; the overload without them uses the system's list.
QStringList preferredLanguageCodes(const LanguageTable& supported, const QStringList& preferredIdentifiers);
QStringList preferredLanguageCodes(const LanguageTable& supported);

}  // namespace quillsong
