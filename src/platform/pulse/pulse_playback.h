#pragma once
// Plays one buffer of signed 16-bit samples on the default output, on the
// process's sound server connection. A new play() replaces what is playing.
#include <QByteArray>
#include <QString>

#include <atomic>
#include <mutex>

struct pa_stream;
struct pa_operation;

namespace quillsong::pulse {

class PulseContext;

class PulsePlayback {
public:
    PulsePlayback() = default;
    ~PulsePlayback();
    PulsePlayback(const PulsePlayback&) = delete;
    PulsePlayback& operator=(const PulsePlayback&) = delete;

    // Starts playing `samples` (s16le, interleaved) at `volume` (0..1); returns
    // once the stream runs. False with a reason when there is no output.
    // Without `waitUntilRunning` it returns once the stream is asked for, without waiting
    // for the server: a stream the server refuses then just ends (isPlaying() turns false).
    bool play(const QByteArray& samples, int sampleRate, int channels, float volume, QString* error = nullptr,
              bool waitUntilRunning = true);
    // Ends the playback at once; safe at any time.
    void stop();
    // True from play() until the last sample has been played (or stop()).
    bool isPlaying() const { return m_playing.load(); }

private:
    static void onState(pa_stream* s, void* self);
    static void onWrite(pa_stream* s, std::size_t bytes, void* self);
    static void onDrained(pa_stream* s, int success, void* self);
    void releaseStream();  // with the loop's lock held

    PulseContext* m_ctx = nullptr;
    pa_stream* m_stream = nullptr;
    QByteArray m_samples;
    qsizetype m_offset = 0;
    bool m_draining = false;
    pa_operation* m_drain = nullptr;  // pending drain, cancelled with the stream
    std::atomic<bool> m_playing{false};
};

}  // namespace quillsong::pulse
