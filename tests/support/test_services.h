#pragma once
// The services start-up hands out, made once per test process over its private
// settings (every test runs in a process of its own, with private XDG folders).
#include "audio/audio_services.h"
#include "dictation/dictation_controller.h"
#include "model/credentials/api_key_manager.h"
#include "platform/defaults/user_defaults.h"

namespace quillsong::test {

inline audio::AudioServices& testAudio() {
    static auto* services = new audio::AudioServices(UserDefaults::standard());
    return *services;
}

inline APIKeyManager& testKeys() { return APIKeyManager::shared(); }

// What a dictation controller over `models` works with.
inline DictationServices testDictationServices(LocalModelLibrary& models) {
    return {UserDefaults::standard(), testKeys(), testAudio(), models};
}

}  // namespace quillsong::test
