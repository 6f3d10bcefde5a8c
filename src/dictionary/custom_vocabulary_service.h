#pragma once
#include <QString>

namespace quillsong {

class DataStore;

// The vocabulary section of a language-model system message: the user's vocabulary
// words as stored, in the localized standard order of the word, after the literal
// "Important Vocabulary: ". Read afresh on every call; empty when there are no words
// or the store cannot be read.
class CustomVocabularyService {
public:
    QString getCustomVocabulary(const DataStore& modelContext) const;
};

}  // namespace quillsong
