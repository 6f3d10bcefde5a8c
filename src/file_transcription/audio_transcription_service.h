#pragma once
#include "transcription/transcription_service.h"
#include "model/records/transcription.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace quillsong {

class DataStore;
class DictationController;
class TranscriptionServiceRegistry;
class DictationPipeline;

// Runs a stored recording through transcription again and saves the result as a new
// entry beside the old one, whose record and recording stay as they were. The new
// entry gets its own copy of the recording ("retranscribed_<UUID>.wav"). Trigger
// words switch enhancement on for the run, as in a dictation. One instance per retry.
class AudioTranscriptionService : public QObject {
    Q_OBJECT
public:
    // Thrown as TranscriptionError with this domain and the case as its code.
    enum class TranscriptionErrorCode {
        noAudioFile = 1,
        transcriptionFailed,
        modelNotLoaded,
        invalidAudioFormat,
        emptyTranscription
    };
    static const QString errorDomain;  // "AudioTranscriptionService"
    static TranscriptionError error(TranscriptionErrorCode code);

    AudioTranscriptionService(DataStore* store, DictationController& dictationController, QObject* parent = nullptr);
    ~AudioTranscriptionService() override;

    // The new record, saved. Throws TranscriptionError: noAudioFile,
    // emptyTranscription, or the failure of the engine, of the copy or of the save.
    QCoro::Task<Transcription> retranscribeAudio(QString audioPath, TranscriptionModel model);

    bool isTranscribing() const { return m_isTranscribing; }
    // transcriptionFailed once a run failed after it started.
    std::optional<TranscriptionErrorCode> currentError() const { return m_currentError; }

Q_SIGNALS:
    void isTranscribingChanged(bool transcribing);

private:
    void setTranscribing(bool transcribing);
    [[noreturn]] void fail(const TranscriptionError& error);

    QPointer<DataStore> m_store;
    QPointer<DictationController> m_dictationController;
    std::unique_ptr<TranscriptionServiceRegistry> m_serviceRegistry;
    std::unique_ptr<DictationPipeline> m_pipeline;
    bool m_isTranscribing = false;
    std::optional<TranscriptionErrorCode> m_currentError;
};

}  // namespace quillsong
