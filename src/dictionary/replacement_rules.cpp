#include "dictionary/replacement_rules.h"

#include "dictation/text/word_replacement_service.h"

namespace quillsong {

std::optional<QString> duplicateOriginal(const QStringList& newOriginals, const QList<WordReplacement>& rules,
                                         PersistentId except) {
    for (const WordReplacement& rule : rules) {
        if (except && rule.persistentId == except) continue;
        QStringList existing = WordReplacementService::spellings(rule.originalText);
        for (QString& original : existing) original = original.toLower();
        for (const QString& original : newOriginals)
            if (existing.contains(original.toLower())) return original;
    }
    return std::nullopt;
}

QString duplicateOriginalMessage(const QString& original) {
    return QStringLiteral("'") + original + QStringLiteral("' already exists in word replacements");
}

}  // namespace quillsong
