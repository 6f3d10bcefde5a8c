#pragma once
#include "dictation/dictation_seams.h"
#include "input/last_transcription_service.h"
#include "model/records/transcription.h"

#include <QObject>

#include <memory>
#include <optional>

namespace quillsong {

class DataStore;
class DictationController;

// Quick actions on the newest stored transcription: copy it, paste it (its text, or
// its preferred text) at the cursor, and run its recording through transcription
// again. Outcomes are told as toasts of 3 s. Main thread.
class LastTranscriptionActions final : public QObject, public LastTranscriptionService {
    Q_OBJECT
public:
    // `insertion` reads the cursor context and pastes (none: the cursor paster).
    explicit LastTranscriptionActions(DictationController& dictationController, InsertionSink* insertion = nullptr,
                                      QObject* parent = nullptr);
    ~LastTranscriptionActions() override;

    // The newest record by timestamp, whatever its status; none for an empty store.
    static std::optional<Transcription> getLastTranscription(const DataStore& store);
    // The enhanced text when it has a character, else the text.
    static QString preferredText(const Transcription& transcription);
    static void copyLastTranscription(const DataStore& store, ToastPresenter& toasts);

    void pasteLastTranscription() override;
    void pasteLastEnhancement() override;
    // Re-transcribes the newest recording with the current model into a new entry
    // and copies that entry's preferred text.
    QCoro::Task<void> retryLastTranscription() override;

    // Delay between a paste request and the paste.
    static constexpr int kPasteDelayMs = 150;

private:
    void paste(bool preferEnhanced);
    void insertAtCursor(const QString& text, bool appendTrailingSpace,
                        std::optional<AccessibilityTextReader::CursorContext> context);

    DictationController& m_dictationController;
    std::unique_ptr<InsertionSink> m_ownInsertion;
    InsertionSink* m_insertion;
};

}  // namespace quillsong
