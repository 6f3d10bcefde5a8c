#pragma once
// The text steps of a dictation between the output filter and trigger-word detection.
#include "dictation/dictation_seams.h"
#include "model/records/transcription.h"

#include <QList>
#include <QMetaObject>
#include <QString>

#include <optional>

namespace quillsong {

class DataStore;
class UserDefaults;

// The enabled word replacements of a store, read once and again only after the
// store announces a change of them (reading them costs more than applying them).
class ReplacementRules {
public:
    explicit ReplacementRules(const DataStore* store);
    ~ReplacementRules();
    ReplacementRules(const ReplacementRules&) = delete;
    ReplacementRules& operator=(const ReplacementRules&) = delete;
    const QList<WordReplacement>& rules();

private:
    const DataStore* m_store;
    std::optional<QList<WordReplacement>> m_rules;
    QMetaObject::Connection m_changed;
};

// Whether `text` holds a letter or a digit of any script.
bool hasLetterOrDigit(const QString& text);

// Trims the filtered text, splits it into paragraphs when "IsTextFormattingEnabled"
// is on, and applies the word replacements `rules`.
QString processTranscript(const QString& filteredText, const QList<WordReplacement>& rules,
                          const UserDefaults& defaults);

// Puts an enhancement's output on `entry` (the enhanced text, paragraph-formatted for
// the assistant preset when "IsTextFormattingEnabled" is on, and the AI fields) and
// returns the matching variation, ready to be added to the stored entry.
TranscriptionVariation applyEnhancement(Transcription& entry, const DictationEnhancement& enhancement,
                                        const EnhancementResult& result, const UserDefaults& defaults);

}  // namespace quillsong
