#pragma once
// What happens to a recording once it is made, written once for every caller (the
// dictation, file transcription, the re-runs of a stored recording): transcribe,
// filter, check for meaningful text, format, replace, enhance, save. Each caller picks
// the steps it needs through the options.
#include "dictation/dictation_seams.h"
#include "dictation/dictation_text.h"
#include "dictation/prompt_detection_service.h"
#include "model/catalog/transcription_model.h"
#include "model/records/transcription.h"
#include "platform/async/cancellation.h"
#include "transcription/transcription_service.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quillsong {

class DataStore;
class TranscriptionServiceRegistry;
class TranscriptionSession;

class DictationPipeline {
public:
    // Engines come from `registry`, the word replacements and every save go to `store`
    // (none: nothing is saved), `enhancement` may be none (enhancement off). The
    // registry and the enhancement service outlive the pipeline.
    DictationPipeline(TranscriptionServiceRegistry& registry, DataStore* store, DictationEnhancement* enhancement);
    ~DictationPipeline();
    DictationPipeline(const DictationPipeline&) = delete;
    DictationPipeline& operator=(const DictationPipeline&) = delete;

    enum class Save {
        none,       // the caller saves (see save())
        insertNew,  // a new history entry
        write,      // over the stored entry when it has been stored, else a new one
    };

    struct Options {
        CancellationToken token;  // aborts the engine and the enhancement
        // Transcribes instead of the registry (a dictation's prepared session).
        std::shared_ptr<TranscriptionSession> session;
        // An assistant trigger word switches enhancement on for this run.
        bool detectTriggerWords = false;
        // Enhances when the service is enabled and configured.
        bool enhance = true;
        // A failed enhancement is kept on the entry (enhancementError).
        bool recordEnhancementFailure = false;
        // Save::write only: the cleaned text is written into the stored entry (its status
        // unchanged) as soon as it is made, before any later step, and once more with
        // interruptedEnhancementNote() before the AI step: a kill or a quit keeps the
        // transcript, and the entry says whether the AI step was cut short.
        bool keepTranscriptAtOnce = false;
        // The active Power Mode is recorded on the entry (none: the fields stay).
        const DictationPowerMode* powerMode = nullptr;
        Save save = Save::insertNew;
        // The status a completed run saves (none: the entry's own).
        std::optional<QString> completedStatus;
        // Save::write starts from the entry as stored now, so that what changed meanwhile
        // is not written back.
        bool rereadBeforeSave = false;
        // Asked between the steps; true ends the run as cancelled.
        std::function<bool()> isCancelled;
        // Called when the engine has answered (or failed), and before the enhancement request.
        std::function<void()> onTranscribed;
        std::function<void()> onEnhancing;
    };

    enum class Outcome {
        completed,            // text made (and saved when asked)
        transcriptionFailed,  // the engine failed: `error`
        nothingMeaningful,    // no letter or digit left after the output filter
        cancelled,            // isCancelled said so between two steps, or the pipeline went away
    };

    struct Result {
        Outcome outcome = Outcome::completed;
        std::optional<TranscriptionError> error;
        // The entry with what the run put on it (as saved when it was).
        Transcription entry;
        // What goes to the cursor: the enhanced text, else the cleaned text.
        std::optional<QString> finalText;
        // The enhancement ran (whether or not it succeeded).
        bool enhanced = false;
        // Why it failed, in the provider's own words, when it did.
        std::optional<QString> enhancementFailure;
        // The variation of a successful enhancement (added with the save).
        std::optional<TranscriptionVariation> variation;
        bool saved = false;
        QString saveError;
    };

    // Runs the steps over `audioPath` with `model`. Trigger-word settings are back as
    // they were when it returns. A run outlives a pipeline destroyed meanwhile: it ends
    // as cancelled at its next step.
    QCoro::Task<Result> run(QString audioPath, TranscriptionModel model, Transcription entry, Options options);

    // The save step alone: the entry (over the stored one when it has been stored) and
    // its variation in one write; when that write fails the entry alone is written.
    // False with `error` when nothing could be written.
    bool save(Transcription& entry, const std::optional<TranscriptionVariation>& variation, QString* error = nullptr);

    // The filter, meaningful-text, format and replace steps alone: none when nothing
    // meaningful is left.
    std::optional<QString> cleanText(const QString& raw);

private:
    TranscriptionServiceRegistry& m_registry;
    QPointer<DataStore> m_store;
    DictationEnhancement* m_enhancement;
    ReplacementRules m_rules;
    PromptDetectionService m_promptDetectionService;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

// The note on an entry whose run ended during the AI step: the transcript it keeps is
// the one from before that step.
QString interruptedEnhancementNote();

}  // namespace quillsong
