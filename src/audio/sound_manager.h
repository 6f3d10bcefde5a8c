#pragma once
// The recorder's feedback sounds: start, stop and escape, the first two
// replaceable by the user's own files. Decoded once with FFmpeg (the built-in ones
// off the GUI thread, just after start) and played on the default output through the
// sound server.
#include "audio/sound_decoder.h"
#include "platform/pulse/pulse_playback.h"

#include <QObject>
#include <QString>

#include <memory>

namespace quillsong {
class UserDefaults;
}

namespace quillsong::audio {

class CustomSoundManager;

// A simple file player: open, set volume, play, stop, tell whether it plays.
class SoundPlayer {
public:
    // None when the file cannot be decoded as audio.
    static std::unique_ptr<SoundPlayer> open(const QString& path);
    ~SoundPlayer();

    QString path() const { return m_path; }
    void setVolume(float volume);
    float volume() const;
    void play();
    void stop();
    bool isPlaying() const;
    int playCount() const { return m_playCount; }

private:
    friend class SoundManager;
    SoundPlayer(const QString& path, DecodedSound sound);
    QString m_path;
    DecodedSound m_sound;
    float m_volume = 1.0f;
    pulse::PulsePlayback m_playback;
    int m_playCount = 0;
};

class SoundManager : public QObject {
    Q_OBJECT
public:
    SoundManager(UserDefaults& defaults, CustomSoundManager& customSounds);
    ~SoundManager() override;

    // Where the built-in sounds live (before first use). By default the resources'
    // ":/sounds" when the application registered them (Q_INIT_RESOURCE(resources)),
    // else <program folder>/../share/quillsong/sounds.
    static void setBuiltInSoundsFolder(const QString& folder);

    bool isSoundFeedbackEnabled() const;
    void setSoundFeedbackEnabled(bool enabled);

    void playStartSound();
    void playStopSound();
    void playEscSound();

    // For the settings page and tests: the players in use (none when absent).
    const SoundPlayer* startSound() const { return m_startSound.get(); }
    const SoundPlayer* stopSound() const { return m_stopSound.get(); }
    const SoundPlayer* escSound() const { return m_escSound.get(); }
    const SoundPlayer* customStartSound() const { return m_customStartSound.get(); }
    const SoundPlayer* customStopSound() const { return m_customStopSound.get(); }
    bool isLoaded() const { return m_loaded; }

Q_SIGNALS:
    void soundFeedbackEnabledChanged();
    void soundsLoaded();

private:
    void setupSounds();
    struct BuiltInSounds;
    void useBuiltInSounds(BuiltInSounds sounds);
    void loadCustomSounds();
    void playFeedback(SoundPlayer* custom, SoundPlayer* builtIn);

    std::unique_ptr<SoundPlayer> m_startSound;
    std::unique_ptr<SoundPlayer> m_stopSound;
    std::unique_ptr<SoundPlayer> m_escSound;
    std::unique_ptr<SoundPlayer> m_customStartSound;
    std::unique_ptr<SoundPlayer> m_customStopSound;
    UserDefaults& m_defaults;
    CustomSoundManager& m_customSounds;
    bool m_loaded = false;
};

}  // namespace quillsong::audio
