#pragma once
#include <QCoroTask>

namespace quillsong {

// Actions on the newest transcription, bound to named shortcuts.
class LastTranscriptionService {
public:
    virtual ~LastTranscriptionService() = default;
    virtual void pasteLastTranscription() = 0;
    virtual void pasteLastEnhancement() = 0;
    virtual QCoro::Task<void> retryLastTranscription() = 0;
};

}  // namespace quillsong
