/*
 * Decodes a recording on a worker thread and plays its samples from a movable position, with its
 * own clock telling where playback stands. loadAudio starts the decode, and its result replaces
 * the current sound back on this object's thread. play hands the output the samples from the
 * current position onward, and a 100 ms timer then refreshes the position until the end. The
 * waveform cache is shared with the decoding threads and guarded by a mutex.
 */
#include "ui/history/audio_player_manager.h"

#include <QFutureWatcher>
#include <QHash>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace quillsong {

namespace {
// Recordings longer than this are not decoded for playback.
constexpr double kMaxPlaybackSeconds = 4 * 3600.0;

// Decodes run on pool threads and can overlap, so cached and store take this lock before touching
// the cache.
std::mutex& cacheMutex() {
    static std::mutex m;
    return m;
}
QHash<QString, QVector<float>>& cache() {
    static QHash<QString, QVector<float>> c;
    return c;
}

struct LoadResult {
    std::optional<audio::DecodedSound> sound;
    QVector<float> waveform;
};
}  // namespace

namespace WaveformGenerator {

// Slot n covers frames * n / count up to frames * (n + 1) / count: with 1000 frames in 200 slots,
// slot 3 gets frames 15 to 19. With fewer frames than slots some ranges are empty and borrow one
// frame: 3 frames in 5 slots read frames 0, 0, 1, 1 and 2.
QVector<float> samplesFromPcm(const QByteArray& s16, int channels, int count) {
    if (count <= 0 || channels <= 0) return {};
    QVector<float> values(count, 0.0f);
    const auto* samples = reinterpret_cast<const qint16*>(s16.constData());
    const qsizetype frames = s16.size() / qsizetype(2 * channels);
    if (frames == 0) return values;
    float peak = 0;
    for (int slot = 0; slot < count; ++slot) {
        const qsizetype begin = frames * slot / count;
        qsizetype end = frames * (slot + 1) / count;
        if (end <= begin) {
            if (begin >= frames) continue;
            end = begin + 1;
        }
        int loudest = 0;
        // Held as int because the lowest sample, -32768, has a magnitude that 16 bits cannot hold;
        // it becomes exactly 1.0 below.
        for (qsizetype f = begin; f < end; ++f) loudest = std::max(loudest, std::abs(int(samples[f * channels])));
        values[slot] = float(loudest) / 32768.0f;
        peak = std::max(peak, values[slot]);
    }
    // Silence has a peak of 0 and stays at zeros instead of being divided by it.
    if (peak > 0)
        for (float& v : values) v /= peak;
    return values;
}

std::optional<QVector<float>> cached(const QString& path) {
    std::lock_guard lock(cacheMutex());
    const auto it = cache().constFind(path);
    if (it == cache().constEnd()) return std::nullopt;
    return *it;
}

void store(const QString& path, const QVector<float>& samples) {
    std::lock_guard lock(cacheMutex());
    cache().insert(path, samples);
}

}  // namespace WaveformGenerator

AudioPlayerManager::AudioPlayerManager(QObject* parent) : QObject(parent) {
    m_timer.setInterval(100);
    connect(&m_timer, &QTimer::timeout, this, &AudioPlayerManager::tick);
}

AudioPlayerManager::~AudioPlayerManager() { stop(); }

void AudioPlayerManager::loadAudio(const QString& path) {
    m_path = path;
    m_isLoading = true;
    const int serial = ++m_loadSerial;
    Q_EMIT stateChanged();
    auto* watcher = new QFutureWatcher<LoadResult>(this);
    connect(watcher, &QFutureWatcher<LoadResult>::finished, this, [this, watcher, serial, path] {
        watcher->deleteLater();
        // A newer load or a stop has raised the serial meanwhile, so this late result is dropped.
        if (serial != m_loadSerial) return;
        LoadResult result = watcher->result();
        m_isLoading = false;
        if (!result.sound) {
            std::printf("Error loading audio: %s cannot be decoded\n", qPrintable(path));
            std::fflush(stdout);
        } else {
            m_playback.stop();
            m_isPlaying = false;
            m_timer.stop();
            m_sound = std::move(result.sound);
            m_duration = m_sound->seconds();
            m_currentTime = 0;
            m_startPosition = 0;
            m_waveform = result.waveform;
        }
        Q_EMIT stateChanged();
        Q_EMIT loaded();
    });
    // The task captures the path alone: a decode can outlast this object, so it must not touch the
    // members.
    watcher->setFuture(QtConcurrent::run([path] {
        LoadResult result;
        result.sound = audio::decodeSound(path, kMaxPlaybackSeconds);
        if (!result.sound) return result;
        if (auto known = WaveformGenerator::cached(path)) {
            result.waveform = *known;
        } else {
            result.waveform =
                WaveformGenerator::samplesFromPcm(result.sound->samples, result.sound->channels, waveformSampleCount);
            WaveformGenerator::store(path, result.waveform);
        }
        return result;
    }));
}

// While playing, the position is reckoned from the clock: a start at 12.0 s and 3500 ms elapsed
// give 15.5 s. The result can pass the duration, which is why pause limits it.
double AudioPlayerManager::playbackPosition() const {
    if (!m_isPlaying) return m_currentTime;
    return m_startPosition + m_clock.elapsed() / 1000.0;
}

void AudioPlayerManager::play() {
    if (m_isPlaying) return;
    m_isPlaying = true;
    if (m_sound && m_currentTime < m_duration) {
        const int frameBytes = 2 * m_sound->channels;
        const qsizetype frame = qsizetype(m_currentTime * m_sound->sampleRate);
        // Frames are counted before bytes so the cut never falls inside a frame: 1.5 s of 44100 Hz
        // stereo is frame 66150, byte 264600.
        const qsizetype offset = std::clamp<qsizetype>(frame * frameBytes, 0, m_sound->samples.size());
        QString error;
        if (!m_playback.play(m_sound->samples.mid(offset), m_sound->sampleRate, m_sound->channels, 1.0f, &error)) {
            std::printf("Error playing audio: %s\n", qPrintable(error));
            std::fflush(stdout);
        }
    }
    m_startPosition = m_currentTime;
    m_clock.start();
    m_timer.start();
    Q_EMIT stateChanged();
}

void AudioPlayerManager::pause() {
    // Read before m_isPlaying goes false, since playbackPosition would then return the older
    // m_currentTime.
    if (m_isPlaying) m_currentTime = std::min(playbackPosition(), m_duration);
    m_playback.stop();
    m_isPlaying = false;
    m_timer.stop();
    Q_EMIT stateChanged();
}

void AudioPlayerManager::stop() {
    m_timer.stop();
    m_playback.stop();
    const bool changed = m_isPlaying || m_sound;
    m_isPlaying = false;
    m_sound.reset();
    ++m_loadSerial;  // a decode still running is no longer wanted
    m_isLoading = false;
    if (changed) Q_EMIT stateChanged();
}

void AudioPlayerManager::seek(double seconds) {
    // std::clamp would let a NaN through into the position.
    if (!std::isfinite(seconds)) return;
    const double target = std::clamp(seconds, 0.0, m_duration);
    const bool wasPlaying = m_isPlaying;
    // play returns at once while m_isPlaying is set, so the flag is cleared to let it start a new
    // stream at the target.
    if (wasPlaying) {
        m_playback.stop();
        m_isPlaying = false;
    }
    m_currentTime = target;
    if (wasPlaying) play();
    else Q_EMIT stateChanged();
}

void AudioPlayerManager::tick() {
    m_currentTime = playbackPosition();
    // The stream ended (or never started): back to the start, paused.
    if (m_currentTime >= m_duration || !m_playback.isPlaying()) {
        // pause stores the end position, so the rewind to 0 has to follow it.
        pause();
        m_currentTime = 0;
    }
    Q_EMIT stateChanged();
}

}  // namespace quillsong
