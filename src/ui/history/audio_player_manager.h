#pragma once
// Plays one recording of the history on the default output and publishes its state:
// playing or not, the position, the length and a waveform of the file. The file is
// decoded with FFmpeg off the main thread; playback goes through the sound server.
#include "audio/sound_decoder.h"
#include "platform/pulse/pulse_playback.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVector>

#include <memory>
#include <optional>

namespace quillsong {

// Reduces audio to `count` amplitudes between 0 and 1 (the peak of each equal slice
// of channel 0, scaled so the loudest slice is 1). Finished waveforms are kept per
// file for the life of the process.
namespace WaveformGenerator {
QVector<float> samplesFromPcm(const QByteArray& s16, int channels, int count);
std::optional<QVector<float>> cached(const QString& path);
void store(const QString& path, const QVector<float>& samples);
}  // namespace WaveformGenerator

class AudioPlayerManager : public QObject {
    Q_OBJECT
public:
    static constexpr int waveformSampleCount = 200;

    explicit AudioPlayerManager(QObject* parent = nullptr);
    ~AudioPlayerManager() override;

    // Opens the file: decodes it in the background, then knows its duration and its
    // waveform. A file that cannot be decoded leaves no audio (one line on stdout).
    void loadAudio(const QString& path);
    void play();
    void pause();
    void stop();
    // Moves the position (clamped to the file); playing goes on from there.
    void seek(double seconds);

    bool hasAudio() const { return m_sound.has_value(); }
    bool isPlaying() const { return m_isPlaying; }
    double currentTime() const { return m_currentTime; }
    double duration() const { return m_duration; }
    const QVector<float>& waveformSamples() const { return m_waveform; }
    bool isLoadingWaveform() const { return m_isLoading; }
    QString path() const { return m_path; }

Q_SIGNALS:
    void stateChanged();
    // The file was decoded (or failed to decode: hasAudio() tells).
    void loaded();

private:
    void tick();
    double playbackPosition() const;

    QString m_path;
    std::optional<audio::DecodedSound> m_sound;
    pulse::PulsePlayback m_playback;
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_startPosition = 0;
    bool m_isPlaying = false;
    double m_currentTime = 0;
    double m_duration = 0;
    QVector<float> m_waveform;
    bool m_isLoading = false;
    int m_loadSerial = 0;
};

}  // namespace quillsong
