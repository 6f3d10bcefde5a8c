#include "file_transcription/transcript_records.h"

#include "dictation/dictation_text.h"
#include "model/store/data_store.h"
#include "platform/log/log.h"

namespace quillsong {

namespace {
const Log& logger() {
    static const Log log("AudioTranscriptionManager");
    return log;
}

Transcription plainRecord(const TranscriptBasis& basis) {
    Transcription record;
    record.text = basis.text;
    record.audioDuration = basis.audioDuration;
    record.audioFileName = basis.audioFileName;
    record.transcriptionModelName = basis.model.displayName();
    record.transcriptionProviderName = toText(basis.model.provider());
    record.transcriptionDuration = basis.transcriptionDuration;
    if (basis.powerMode) {
        record.powerModeName = basis.powerMode->name;
        record.powerModeEmoji = basis.powerMode->emoji;
        record.powerModeId = canonicalUuidText(basis.powerMode->id);
    }
    record.transcriptionStatus = TranscriptionStatus::pending;
    return record;
}
}  // namespace

QCoro::Task<std::optional<EnhancementResult>> tryEnhancement(DictationEnhancement* enhancement, QString input,
                                                             CancellationToken token) {
    if (!enhancement) co_return std::nullopt;
    try {
        auto enhancing = enhancement->enhance(input, token);
        EnhancementResult result = co_await std::move(enhancing);
        co_return result;
    } catch (const EnhancementError& error) {
        logger().error(QStringLiteral("AI Processing failed: %1").arg(error.description()));
    }
    co_return std::nullopt;
}

SavedTranscript saveTranscript(DataStore* store, const TranscriptBasis& basis, DictationEnhancement* enhancement,
                               const std::optional<EnhancementResult>& enhanced) {
    SavedTranscript out;
    if (!store) {
        out.record = plainRecord(basis);
        out.saveError = QStringLiteral("The history store is not available");
        return out;
    }
    if (enhancement && enhanced) {
        Transcription record = plainRecord(basis);
        TranscriptionVariation variation = applyEnhancement(record, *enhancement, *enhanced);
        if (store->batch([&] { return store->insert(record) && store->addVariation(record, variation); })) {
            out.record = record;
            out.saved = true;
            out.enhanced = true;
            return out;
        }
        logger().error(QStringLiteral("AI Processing failed: %1").arg(store->lastError()));
    }
    out.record = plainRecord(basis);
    out.saved = store->insert(out.record);
    if (!out.saved) out.saveError = store->lastError();
    return out;
}

}  // namespace quillsong
