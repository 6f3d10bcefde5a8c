#pragma once
// The audio services of one application, over its settings: start-up builds one set
// and hands it to the recorder, the dictation controller and the settings pages; tests
// build their own over private settings. Each service is made on first use, so
// nothing reaches the sound server before something needs it.
#include <memory>

namespace quillsong {
class UserDefaults;
}

namespace quillsong::audio {

class AudioDeviceManager;
class CustomSoundManager;
class MediaController;
class PlaybackController;
class SoundManager;

class AudioServices {
public:
    explicit AudioServices(UserDefaults& defaults);
    ~AudioServices();
    AudioServices(const AudioServices&) = delete;
    AudioServices& operator=(const AudioServices&) = delete;

    AudioDeviceManager& devices();
    CustomSoundManager& customSounds();
    MediaController& media();
    PlaybackController& playback();
    SoundManager& sounds();

private:
    UserDefaults& m_defaults;
    // In this order, so that each goes before the ones it uses.
    std::unique_ptr<AudioDeviceManager> m_devices;
    std::unique_ptr<CustomSoundManager> m_customSounds;
    std::unique_ptr<MediaController> m_media;
    std::unique_ptr<PlaybackController> m_playback;
    std::unique_ptr<SoundManager> m_sounds;
};

}  // namespace quillsong::audio
