#pragma once
#include "transcription/transcription_service.h"
#include "file_transcription/audio_processor.h"
#include "model/records/transcription.h"
#include "platform/async/cancellation.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

namespace quillsong {

class DataStore;
class DictationController;

// Failures of a file transcription of their own (TranscriptionError, this domain).
namespace FileTranscriptionError {
inline const QString domain = QStringLiteral("TranscriptionError");
enum Code { noModelSelected = 1, transcriptionCancelled };
TranscriptionError make(Code code);
}  // namespace FileTranscriptionError

// Turns one audio or video file into a history entry: converts it into a 16 kHz mono
// WAV copy ("transcribed_<UUID>.wav" in the recordings folder), transcribes the copy
// with the controller's current model, cleans the text as a dictation is cleaned
// (no trigger words), enhances it when enhancement is on and usable, and saves the
// entry with status "pending". The published state drives the Transcribe Audio page.
// One per application (start-up makes it), main thread only; a new file cancels the run
// in progress.
class AudioTranscriptionManager : public QObject {
    Q_OBJECT
public:
    enum class ProcessingPhase { idle, loading, processingAudio, transcribing, enhancing, completed };
    static QString displayText(ProcessingPhase phase);

    explicit AudioTranscriptionManager(QObject* parent = nullptr);
    ~AudioTranscriptionManager() override;

    // Starts a run and returns at once. `store` receives the entry.
    void startProcessing(const QString& filePath, DataStore* store, DictationController& dictationController);
    // Stops the run in progress at its next step (the engine stops at its next segment);
    // nothing is saved and the copy it made goes.
    void cancelProcessing();
    // Forgets the shown result (a new file was chosen).
    void clearResult();

    bool isProcessing() const { return m_isProcessing; }
    ProcessingPhase processingPhase() const { return m_phase; }
    const std::optional<Transcription>& currentTranscription() const { return m_currentTranscription; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    void setErrorMessage(std::optional<QString> message);

    // How long "completed" is shown before the run ends (1.5 s).
    void setCompletedHoldMs(int ms) { m_completedHoldMs = ms; }

Q_SIGNALS:
    void isProcessingChanged(bool processing);
    void processingPhaseChanged(quillsong::AudioTranscriptionManager::ProcessingPhase phase);
    void currentTranscriptionChanged();
    void errorMessageChanged();
    // A run has ended (saved, discarded, failed or cancelled).
    void runFinished();

private:
    QCoro::Task<void> run(QString filePath, QPointer<DataStore> store,
                          QPointer<DictationController> dictationController, quint64 generation,
                          CancellationToken token);
    bool isCurrent(quint64 generation) const { return generation == m_generation; }
    void handleError(const QString& description);
    void setProcessing(bool processing);
    void setPhase(ProcessingPhase phase);
    void endRun();

    bool m_isProcessing = false;
    ProcessingPhase m_phase = ProcessingPhase::idle;
    std::optional<Transcription> m_currentTranscription;
    std::optional<QString> m_errorMessage;
    AudioProcessor m_audioProcessor;
    quint64 m_generation = 0;
    CancellationToken m_currentToken;
    int m_completedHoldMs = 1500;
};

}  // namespace quillsong
