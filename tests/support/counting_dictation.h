#pragma once
// A dictation control that only counts its toggles: for the pages that wire a hotkey
// manager (settings, onboarding) and need no recording behind it.
#include "input/dictation_control.h"

namespace quillsong::test {

class CountingDictation : public DictationControl {
public:
    int toggles = 0;
    RecordingState recordingState() const override { return RecordingState::idle; }
    bool isMiniRecorderVisible() const override { return false; }
    void handleToggleMiniRecorder() override { ++toggles; }
    void handleHeldKeyReleased() override {}  // the recorder is never visible here
    void toggleMiniRecorder(std::optional<QUuid>) override {}
    void cancelRecording() override {}
    EnhancementControl* enhancementService() const override { return nullptr; }
};

}  // namespace quillsong::test
