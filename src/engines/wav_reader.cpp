#include "engines/wav_reader.h"

#include <QFile>
#include <QtEndian>
#include <cmath>
#include <cstring>

namespace quillsong {

namespace {

constexpr quint16 kFormatPcm = 1;
constexpr quint16 kFormatFloat = 3;
constexpr quint16 kFormatExtensible = 0xFFFE;

struct Format {
    quint16 tag = 0;
    quint16 channels = 0;
    quint32 rate = 0;
    quint16 bits = 0;
    quint16 blockAlign = 0;
};

quint32 u32(const char* p) { return qFromLittleEndian<quint32>(p); }
quint16 u16(const char* p) { return qFromLittleEndian<quint16>(p); }

WavDecodeResult failure(const QString& why) { return {{}, why}; }

float sampleAt(const char* p, const Format& f) {
    switch (f.bits) {
    case 8: return (static_cast<int>(static_cast<quint8>(*p)) - 128) / 127.0f;
    case 16: return pcm16ToFloat(qFromLittleEndian<qint16>(p));
    case 24: {
        qint32 v = static_cast<quint8>(p[0]) | (static_cast<quint8>(p[1]) << 8) | (static_cast<qint8>(p[2]) << 16);
        return static_cast<float>(v) / 8388607.0f;
    }
    case 32:
        if (f.tag == kFormatFloat) {
            float v;
            quint32 raw = u32(p);
            std::memcpy(&v, &raw, 4);
            return v;
        }
        return static_cast<float>(qFromLittleEndian<qint32>(p) / 2147483647.0);
    case 64: {
        double v;
        quint64 raw = qFromLittleEndian<quint64>(p);
        std::memcpy(&v, &raw, 8);
        return static_cast<float>(v);
    }
    }
    return 0.0f;
}

float clampUnit(float v) {
    if (std::isnan(v)) return 0.0f;
    return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
}

}  // namespace

WavDecodeResult decodeWav(const QByteArray& bytes) {
    const char* d = bytes.constData();
    const qint64 size = bytes.size();
    if (size < 12 || std::memcmp(d, "RIFF", 4) != 0 || std::memcmp(d + 8, "WAVE", 4) != 0)
        return failure(QStringLiteral("The audio file is not a WAV file."));

    std::optional<Format> format;
    qint64 pos = 12;
    while (pos + 8 <= size) {
        const char* chunk = d + pos;
        const qint64 declared = u32(chunk + 4);
        const qint64 bodyStart = pos + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (declared < 16 || bodyStart + 16 > size)
                return failure(QStringLiteral("The WAV file has a damaged format chunk."));
            Format f;
            f.tag = u16(d + bodyStart);
            f.channels = u16(d + bodyStart + 2);
            f.rate = u32(d + bodyStart + 4);
            f.blockAlign = u16(d + bodyStart + 12);
            f.bits = u16(d + bodyStart + 14);
            if (f.tag == kFormatExtensible && declared >= 40 && bodyStart + 26 <= size)
                f.tag = u16(d + bodyStart + 24);  // first two bytes of the sub-format GUID
            format = f;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!format) return failure(QStringLiteral("The WAV file has no format chunk before its data."));
            const Format& f = *format;
            const bool pcm = f.tag == kFormatPcm && (f.bits == 8 || f.bits == 16 || f.bits == 24 || f.bits == 32);
            const bool flt = f.tag == kFormatFloat && (f.bits == 32 || f.bits == 64);
            if ((!pcm && !flt) || f.channels == 0 || !isPlausibleSampleRate(f.rate))
                return failure(QStringLiteral("The WAV file's sample format is not supported."));
            const int bytesPerSample = f.bits / 8;
            const int frameBytes = bytesPerSample * f.channels;
            const qint64 available = std::min(declared, size - bodyStart);
            const qint64 frames = available / frameBytes;
            const char* p = d + bodyStart;

            WavDecodeResult result;
            std::vector<float>& out = result.samples;
            if (f.rate == kEngineSampleRate && f.channels == 1 && f.bits == 16 && f.tag == kFormatPcm) {
                out.reserve(static_cast<size_t>(frames));
                for (qint64 i = 0; i < frames; ++i) out.push_back(pcm16ToFloat(qFromLittleEndian<qint16>(p + 2 * i)));
                return result;
            }
            std::vector<float> mono;
            mono.reserve(static_cast<size_t>(frames));
            for (qint64 i = 0; i < frames; ++i) {
                float sum = 0.0f;
                for (int c = 0; c < f.channels; ++c) sum += sampleAt(p + i * frameBytes + c * bytesPerSample, f);
                mono.push_back(clampUnit(sum / f.channels));
            }
            if (f.rate == kEngineSampleRate) {
                result.samples = std::move(mono);
                return result;
            }
            const double step = static_cast<double>(f.rate) / kEngineSampleRate;
            const auto outCount = static_cast<size_t>(std::floor(mono.size() / step));
            out.reserve(outCount);
            for (size_t i = 0; i < outCount; ++i) {
                const double src = i * step;
                const auto i0 = static_cast<size_t>(src);
                const size_t i1 = std::min(i0 + 1, mono.size() - 1);
                const float t = static_cast<float>(src - i0);
                out.push_back(mono[i0] * (1.0f - t) + mono[i1] * t);
            }
            return result;
        }
        // Chunks are padded to an even size.
        pos = bodyStart + declared + (declared & 1);
    }
    return failure(QStringLiteral("The WAV file has no audio data."));
}

WavDecodeResult readWavFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failure(QStringLiteral("The audio file could not be read: %1").arg(file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return failure(QStringLiteral("The audio file could not be read: %1").arg(file.errorString()));
    return decodeWav(bytes);
}

}  // namespace quillsong
