#include "dictionary/custom_vocabulary_service.h"

#include "dictionary/localized_order.h"
#include "model/store/data_store.h"

namespace quillsong {

QString CustomVocabularyService::getCustomVocabulary(const DataStore& modelContext) const {
    QStringList words;
    for (const VocabularyWord& record : modelContext.vocabularyWords()) words.append(record.word);
    if (words.isEmpty()) return {};
    sortLocalizedStandard(words);
    return QStringLiteral("Important Vocabulary: ") + words.join(QStringLiteral(", "));
}

}  // namespace quillsong
