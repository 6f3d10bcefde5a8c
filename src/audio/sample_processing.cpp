#include "audio/sample_processing.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace quillsong::audio {

std::optional<BlockLevel> meterBlock(const float* samples, std::size_t count) {
    if (count == 0) return std::nullopt;
    double sumOfSquares = 0.0;
    float peak = 0.0f;
    for (std::size_t i = 0; i < count; ++i) {
        const float s = samples[i];
        sumOfSquares += double(s) * double(s);
        peak = std::max(peak, std::fabs(s));
    }
    const double rms = std::sqrt(sumOfSquares / double(count));
    BlockLevel level;
    level.averageDb = float(20.0 * std::log10(std::max(1e-6, rms)));
    level.peakDb = float(20.0 * std::log10(std::max(1e-6, double(peak))));
    return level;
}

double normalizedLevel(double db) {
    if (db < -60.0) return 0.0;
    if (db >= 0.0) return 1.0;
    return (db + 60.0) / 60.0;
}

float smoothLevel(float previous, float sample) { return 0.6f * previous + 0.4f * sample; }

std::int16_t quantizeSample(float sample) {
    float v = sample * 32767.0f;
    if (v < 32767.0f) v = std::max(v, -32768.0f);
    else v = 32767.0f;  // also a not-a-number sample: every comparison with it is false
    return std::int16_t(std::trunc(v));
}

void mixToMono(const float* interleaved, std::size_t frames, int channels, float* mono) {
    if (channels == 1) {
        std::copy(interleaved, interleaved + frames, mono);
        return;
    }
    for (std::size_t i = 0; i < frames; ++i) {
        float sum = 0.0f;
        const float* frame = interleaved + i * std::size_t(channels);
        for (int c = 0; c < channels; ++c) sum += frame[c];
        mono[i] = sum / float(channels);
    }
}

StreamResampler::StreamResampler(int inputRate) : m_inputRate(inputRate) {
    if (inputRate <= 0) return;
    if (inputRate == kOutputSampleRate) {
        m_valid = true;
        return;
    }
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    if (swr_alloc_set_opts2(&m_swr, &mono, AV_SAMPLE_FMT_FLT, kOutputSampleRate, &mono, AV_SAMPLE_FMT_FLT, inputRate, 0,
                            nullptr) < 0 ||
        swr_init(m_swr) < 0) {
        swr_free(&m_swr);
        return;
    }
    m_valid = true;
}

StreamResampler::~StreamResampler() { swr_free(&m_swr); }

void StreamResampler::convert(const float* mono, int frames, std::vector<float>& out) {
    const int capacity = swr_get_out_samples(m_swr, frames);
    if (capacity <= 0) return;
    const std::size_t start = out.size();
    out.resize(start + std::size_t(capacity));
    auto* dst = reinterpret_cast<std::uint8_t*>(out.data() + start);
    const auto* src = reinterpret_cast<const std::uint8_t*>(mono);
    const int produced = swr_convert(m_swr, &dst, capacity, mono ? &src : nullptr, frames);
    out.resize(start + std::size_t(std::max(produced, 0)));
}

void StreamResampler::process(const float* mono, std::size_t frames, std::vector<float>& out) {
    if (!m_valid || frames == 0) return;
    if (!m_swr) {
        out.insert(out.end(), mono, mono + frames);
        return;
    }
    convert(mono, int(frames), out);
}

void StreamResampler::flush(std::vector<float>& out) {
    if (m_valid && m_swr) convert(nullptr, 0, out);
}

PcmConverter::PcmConverter(int inputRate, int channels) : m_channels(channels), m_resampler(inputRate) {}

void PcmConverter::process(const float* interleaved, std::size_t frames, QByteArray& pcm) {
    pcm.clear();
    if (!isValid() || frames == 0) return;
    m_mono.resize(frames);
    mixToMono(interleaved, frames, m_channels, m_mono.data());
    m_resampled.clear();
    m_resampler.process(m_mono.data(), frames, m_resampled);
    quantize(pcm);
}

void PcmConverter::flush(QByteArray& pcm) {
    pcm.clear();
    if (!isValid()) return;
    m_resampled.clear();
    m_resampler.flush(m_resampled);
    quantize(pcm);
}

void PcmConverter::quantize(QByteArray& pcm) {
    pcm.resize(qsizetype(m_resampled.size() * 2));
    auto* out = reinterpret_cast<unsigned char*>(pcm.data());
    for (std::size_t i = 0; i < m_resampled.size(); ++i) {
        const auto v = std::uint16_t(quantizeSample(m_resampled[i]));
        out[2 * i] = std::uint8_t(v & 0xff);  // little-endian whatever the host
        out[2 * i + 1] = std::uint8_t(v >> 8);
    }
}

}  // namespace quillsong::audio
