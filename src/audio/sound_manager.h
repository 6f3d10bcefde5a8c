#pragma once
// The recorder's feedback sounds: start, stop and escape, the first two
// replaceable by the user's own files. Played through Qt Multimedia.
#include <QObject>
#include <QString>

#include <memory>

class QAudioOutput;
class QMediaPlayer;

namespace quillsong::audio {

// A simple file player: open, set volume, play, stop, tell whether it plays.
class SoundPlayer {
public:
    // None when the file cannot be read as audio. Files in Qt resources (":/...")
    // are trusted to be audio and only checked to exist.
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
    explicit SoundPlayer(const QString& path);
    QString m_path;
    std::unique_ptr<QAudioOutput> m_output;
    std::unique_ptr<QMediaPlayer> m_player;
    int m_playCount = 0;
};

class SoundManager : public QObject {
    Q_OBJECT
public:
    static SoundManager& shared();
    ~SoundManager() override;

    // Where the built-in sounds live; ":/sounds" unless changed (before first use).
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
    SoundManager();
    void setupSounds();
    void loadSounds(const QString& start, const QString& stop, const QString& esc);
    void loadCustomSounds();

    std::unique_ptr<SoundPlayer> m_startSound;
    std::unique_ptr<SoundPlayer> m_stopSound;
    std::unique_ptr<SoundPlayer> m_escSound;
    std::unique_ptr<SoundPlayer> m_customStartSound;
    std::unique_ptr<SoundPlayer> m_customStopSound;
    bool m_loaded = false;
};

}  // namespace quillsong::audio
