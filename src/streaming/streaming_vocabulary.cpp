#include "streaming/streaming_vocabulary.h"

#include "dictionary/localized_order.h"
#include "model/store/data_store.h"

#include <QSet>

namespace quillsong {

QStringList streamingVocabularyTerms(QStringList words, int limit) {
    sortLocalizedStandard(words);
    QStringList terms;
    QSet<QString> seen;
    for (const QString& word : std::as_const(words)) {
        if (limit >= 0 && terms.size() >= limit) break;
        const QString term = word.trimmed();
        if (term.isEmpty()) continue;
        const QString folded = term.toLower();
        if (seen.contains(folded)) continue;
        seen.insert(folded);
        terms.append(term);
    }
    return terms;
}

QStringList streamingVocabularyTerms(const DataStore* modelContext, int limit) {
    if (!modelContext) return {};
    QStringList words;
    for (const VocabularyWord& word : modelContext->vocabularyWords()) words.append(word.word);
    return streamingVocabularyTerms(std::move(words), limit);
}

}  // namespace quillsong
