#pragma once
#include <QPointer>
#include <memory>

#include "transcription/transcription_service.h"

namespace quillsong {

class LocalModelLibrary;
class UserDefaults;
class WhisperContext;

// Transcribes with a local whisper model. It borrows the library's shared context when
// that context holds the requested model; otherwise it loads the model file into a
// context of its own for this one call and frees it afterwards (unless the library
// took it over meanwhile). A load of the file already under way is awaited, not repeated.
// The prompt, the language and the voice detection come from `defaults` at each call.
class LocalTranscriptionService : public TranscriptionService {
public:
    LocalTranscriptionService(const UserDefaults& defaults, LocalModelLibrary* library);

    QCoro::Task<QString> transcribe(QString audioFilePath, TranscriptionModel model,
                                    CancellationToken token = {}) override;

    // The context of the last call while it is the library's (for tests).
    std::shared_ptr<WhisperContext> whisperContext() const { return m_whisperContext; }
    int contextsCreated() const { return m_contextsCreated; }

private:
    const UserDefaults& m_defaults;
    std::shared_ptr<WhisperContext> m_whisperContext;
    QPointer<LocalModelLibrary> m_library;
    int m_contextsCreated = 0;
};

}  // namespace quillsong
