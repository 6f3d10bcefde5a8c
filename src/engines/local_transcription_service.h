#pragma once
#include <QPointer>
#include <memory>

#include "dictation/transcription_service.h"

namespace quillsong {

class WhisperState;
class WhisperContext;

// Transcribes with a local whisper model. It borrows the controller's context when
// that context holds the requested model; otherwise it loads the model file into a
// context of its own for this one call and frees it afterwards.
class LocalTranscriptionService : public TranscriptionService {
public:
    LocalTranscriptionService(QString modelsDirectory, WhisperState* controller);

    QCoro::Task<QString> transcribe(QString audioFilePath, TranscriptionModel model,
                                    CancellationToken token = {}) override;

    // The context of the last call while it is the controller's (for tests).
    std::shared_ptr<WhisperContext> whisperContext() const { return m_whisperContext; }
    int contextsCreated() const { return m_contextsCreated; }

private:
    std::shared_ptr<WhisperContext> m_whisperContext;
    QString m_modelsDirectory;
    QPointer<WhisperState> m_whisperState;
    int m_contextsCreated = 0;
};

}  // namespace quillsong
