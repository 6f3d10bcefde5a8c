#pragma once
// The settings page on a real settings file, a real shortcut registry and a hotkey
// manager over a dictation controller that only counts.
#include "input/dictation_control.h"
#include "input/hotkey_manager.h"
#include "input/keyboard_shortcuts.h"
#include "platform/defaults/user_defaults.h"

#include <QApplication>
#include <QTest>

#include <memory>

namespace quillsong::test {

class CountingDictation : public DictationControl {
public:
    int toggles = 0;
    RecordingState recordingState() const override { return RecordingState::idle; }
    bool isMiniRecorderVisible() const override { return false; }
    void handleToggleMiniRecorder() override { ++toggles; }
    void toggleMiniRecorder(std::optional<QUuid>) override {}
    void cancelRecording() override {}
    EnhancementControl* enhancementService() const override { return nullptr; }
};

// Lets the event loop run for `ms` milliseconds.
inline void spin(int ms) { QTest::qWait(ms); }

}  // namespace quillsong::test
