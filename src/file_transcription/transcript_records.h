#pragma once
// The history entry of a transcribed file or a re-run recording: the record, with a
// variation when the text was enhanced, saved in one write.
#include "dictation/dictation_seams.h"
#include "model/catalog/transcription_model.h"
#include "model/records/transcription.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace quillsong {

class DataStore;

// What a run knows when it saves.
struct TranscriptBasis {
    QString text;  // the cleaned text
    double audioDuration = 0;
    QString audioFileName;
    TranscriptionModel model;
    double transcriptionDuration = 0;
    std::optional<ActivePowerMode> powerMode;
};

// Enhances `input` when `enhancement` is given; none when it failed (logged as
// "AI Processing failed: ...").
QCoro::Task<std::optional<EnhancementResult>> tryEnhancement(DictationEnhancement* enhancement, QString input,
                                                             CancellationToken token);

struct SavedTranscript {
    Transcription record;
    bool saved = false;
    // The enhanced record was stored (false: the plain one, also when enhancement
    // ran but its record could not be saved).
    bool enhanced = false;
    QString saveError;  // of the plain save
};

// Saves the entry (status "pending"): with `enhanced`, the enhanced record and its
// variation in one write; when that write fails (logged as "AI Processing failed")
// or there is no enhancement, the plain record.
SavedTranscript saveTranscript(DataStore* store, const TranscriptBasis& basis, DictationEnhancement* enhancement,
                               const std::optional<EnhancementResult>& enhanced);

}  // namespace quillsong
