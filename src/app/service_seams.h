#pragma once
// Stand-ins for the services whose subsystems have not landed yet. Each keeps the
// interface the shell relies on and does nothing visible beyond a log line; the
// application replaces them one by one as the real services arrive.
#include "dictation/dictation_seams.h"
#include "enhancement/ai_enhancement_service.h"
#include "enhancement/ai_service.h"

#include <QObject>
#include <QString>

namespace quillsong {

class DataStore;
class WhisperState;

// Focused-application tracking of the Power Mode engine.
class ActiveWindowService : public QObject {
    Q_OBJECT
public:
    static ActiveWindowService& shared();
    AIEnhancementService* enhancementService = nullptr;
    WhisperState* whisperState = nullptr;
};

}  // namespace quillsong
