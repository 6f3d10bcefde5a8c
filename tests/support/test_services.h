#pragma once
// The services start-up hands out, made once per test process over its private
// settings (every test runs in a process of its own, with private XDG folders).
#include "audio/audio_services.h"
#include "cloud/cloud_client_services.h"
#include "cloud/custom_model_manager.h"
#include "dictation/dictation_controller.h"
#include "dictation/model_sources.h"
#include "model/credentials/api_key_manager.h"
#include "model/credentials/keychain_service.h"
#include "model/credentials/shell_environment_reader.h"
#include "platform/defaults/user_defaults.h"
#include "power_mode/power_mode_manager.h"
#include "power_mode/power_mode_session_manager.h"
#include "streaming/streaming_provider_services.h"

namespace quillsong::test {

inline audio::AudioServices& testAudio() {
    static auto* services = new audio::AudioServices(UserDefaults::standard());
    return *services;
}

inline APIKeyManager& testKeys() {
    static auto* keys =
        new APIKeyManager(KeychainService::shared(), UserDefaults::standard(), ShellEnvironmentReader::shared());
    return *keys;
}

// Without a key saver, as no test moves legacy keys through it.
inline CustomModelManager& testCustomModels() {
    static auto* models = new CustomModelManager(UserDefaults::standard(), {});
    return *models;
}

inline PowerModeManager& testPowerModes() {
    static auto* modes = new PowerModeManager(UserDefaults::standard());
    return *modes;
}

inline PowerModeSessionManager& testPowerModeSession() {
    static auto* session = new PowerModeSessionManager(UserDefaults::standard());
    return *session;
}

// What a model library asks of the custom models and the Power Modes.
inline ModelSelectionSources testModelSources() {
    return model_sources::selectionSources(testCustomModels(), testPowerModes());
}

inline cloud::ClientServices testCloudServices() { return {UserDefaults::standard(), testKeys()}; }

inline StreamingProviderServices testStreamingServices(DataStore* modelContext = nullptr) {
    return {UserDefaults::standard(), testKeys(), modelContext};
}

// What a dictation controller over `models` works with, telling the user through `toasts`.
inline DictationServices testDictationServices(LocalModelLibrary& models,
                                               ToastPresenter& toasts = ToastPresenter::logOnly()) {
    return {UserDefaults::standard(), testKeys(), testAudio(), models, toasts};
}

}  // namespace quillsong::test
