#include "streaming/streaming_vocabulary.h"

#include "model/store/data_store.h"

#include <QCollator>
#include <QLocale>
#include <QSet>

#include <algorithm>

namespace quillsong {

QStringList streamingVocabularyTerms(QStringList words, int limit) {
    // The user's locale; the C locale collates by code point only, so its users get
    // the root order, which still folds case and reads numbers.
    const QLocale locale = QLocale::system().language() == QLocale::C ? QLocale(QLocale::English) : QLocale::system();
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    std::stable_sort(words.begin(), words.end(),
                     [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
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
