#pragma once
// What the onboarding screens work with: the application's own services, handed over
// by the composition root, plus the two checks that reach outside the process, which
// tests may replace.
#include "audio/microphone_check.h"
#include "model/model_provider.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace quillsong {

class HotkeyManager;
class KeyboardShortcuts;
class LocalModelLibrary;
namespace audio {
class AudioDeviceManager;
}

struct OnboardingServices {
    LocalModelLibrary* models = nullptr;
    audio::AudioDeviceManager* devices = nullptr;
    HotkeyManager* hotkeys = nullptr;
    KeyboardShortcuts* shortcuts = nullptr;
    // The first hosted provider whose key can be used now, with its default model
    // (bounded in time); empty: the model download step always follows.
    std::function<QCoro::Task<std::optional<std::pair<ModelProvider, QString>>>()> findHostedModel;
    // The short test capture of a microphone by its UID; empty: the real one.
    std::function<QCoro::Task<audio::MicrophoneCheck>(QString uid)> checkMicrophone;
    // A Wayland session, where global keys reach Quillsong only from X11 windows.
    bool waylandSession = false;
    // Sets "hasCompletedOnboarding" (the window then shows the main page).
    std::function<void()> complete;
};

// True when the desktop session is a Wayland one.
bool isWaylandSession();

}  // namespace quillsong
