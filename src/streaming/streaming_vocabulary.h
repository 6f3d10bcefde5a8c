#pragma once
#include <QStringList>

namespace quillsong {

class DataStore;

// The user's vocabulary words as terms for a streaming request: sorted by the
// locale's case-insensitive, numeric-aware order, trimmed, empty ones dropped,
// case-insensitive duplicates dropped (the first in sort order keeps its casing), at
// most `limit` (-1: all). Empty without a store.
QStringList streamingVocabularyTerms(const DataStore* modelContext, int limit = -1);
// The same for a list of words.
QStringList streamingVocabularyTerms(QStringList words, int limit = -1);

}  // namespace quillsong
