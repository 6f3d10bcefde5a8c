#pragma once
// Sample arithmetic of the capture path: block metering, the recorder's level
// normalisation and smoothing, channel mixing, 16-bit quantisation and a stateful
// rate converter to 16 kHz. Everything here is free of the sound server.
#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

struct SwrContext;

namespace quillsong::audio {

inline constexpr int kOutputSampleRate = 16000;
inline constexpr float kIdleMeterDb = -160.0f;  // no recording

struct BlockLevel {
    float averageDb = kIdleMeterDb;  // RMS over every sample of the block
    float peakDb = kIdleMeterDb;     // largest absolute sample
};

// Level of one block of interleaved float samples (all channels together);
// none for an empty block. Silence reads -120 dB.
std::optional<BlockLevel> meterBlock(const float* samples, std::size_t count);

// Decibels to the meter's 0..1 scale: -60 dB and below give 0, 0 dB and above 1.
double normalizedLevel(double db);

// One step of the meter's smoothing: 0.6 of the previous value, 0.4 of the new one.
float smoothLevel(float previous, float sample);

// -1..1 float to 16-bit: x * 32767 truncated; beyond the range clips to
// 32767 / -32768, and a not-a-number sample becomes 32767.
std::int16_t quantizeSample(float sample);

// Plain average of the channels of each frame.
void mixToMono(const float* interleaved, std::size_t frames, int channels, float* mono);

// Stateful conversion of a mono float stream to 16 kHz: the filter state and the
// fractional position carry over from block to block, so the output is as long as
// the input's real time (after flush()). A 16 kHz input passes through untouched.
class StreamResampler {
public:
    explicit StreamResampler(int inputRate);
    ~StreamResampler();
    StreamResampler(const StreamResampler&) = delete;
    StreamResampler& operator=(const StreamResampler&) = delete;

    bool isValid() const { return m_valid; }
    int inputRate() const { return m_inputRate; }
    // Appends the converted samples of `frames` input samples to `out`.
    void process(const float* mono, std::size_t frames, std::vector<float>& out);
    // Appends what is still held in the filter.
    void flush(std::vector<float>& out);

private:
    void convert(const float* mono, int frames, std::vector<float>& out);
    SwrContext* m_swr = nullptr;
    int m_inputRate;
    bool m_valid = false;
};

// Interleaved float blocks of any rate and channel count in, 16 kHz mono
// 16-bit little-endian PCM out. Buffers are kept between calls.
class PcmConverter {
public:
    PcmConverter(int inputRate, int channels);
    bool isValid() const { return m_resampler.isValid() && m_channels > 0; }
    int inputRate() const { return m_resampler.inputRate(); }
    int channels() const { return m_channels; }
    // Replaces `pcm` by the bytes produced from this block (possibly none).
    void process(const float* interleaved, std::size_t frames, QByteArray& pcm);
    void flush(QByteArray& pcm);

private:
    void quantize(QByteArray& pcm);
    int m_channels;
    StreamResampler m_resampler;
    std::vector<float> m_mono;
    std::vector<float> m_resampled;
};

}  // namespace quillsong::audio
