#include "audio/audio_services.h"

#include "audio/audio_device_manager.h"
#include "audio/custom_sound_manager.h"
#include "audio/media_controller.h"
#include "audio/playback_controller.h"
#include "audio/sound_manager.h"

namespace quillsong::audio {

AudioServices::AudioServices(UserDefaults& defaults) : m_defaults(defaults) {}

AudioServices::~AudioServices() = default;

AudioDeviceManager& AudioServices::devices() {
    if (!m_devices) m_devices = std::make_unique<AudioDeviceManager>(m_defaults);
    return *m_devices;
}

CustomSoundManager& AudioServices::customSounds() {
    if (!m_customSounds) m_customSounds = std::make_unique<CustomSoundManager>(m_defaults);
    return *m_customSounds;
}

MediaController& AudioServices::media() {
    if (!m_media) m_media = std::make_unique<MediaController>(m_defaults);
    return *m_media;
}

PlaybackController& AudioServices::playback() {
    if (!m_playback) m_playback = std::make_unique<PlaybackController>(m_defaults, media());
    return *m_playback;
}

SoundManager& AudioServices::sounds() {
    if (!m_sounds) m_sounds = std::make_unique<SoundManager>(m_defaults, customSounds());
    return *m_sounds;
}

}  // namespace quillsong::audio
