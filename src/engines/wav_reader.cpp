#include "engines/wav_reader.h"

#include <QBuffer>
#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace quillsong {

namespace {

constexpr quint16 kFormatPcm = 1;
constexpr quint16 kFormatFloat = 3;
constexpr quint16 kFormatExtensible = 0xFFFE;
// Source frames decoded per read of the file.
constexpr qint64 kBlockFrames = 16384;

quint32 u32(const char* p) { return qFromLittleEndian<quint32>(p); }
quint16 u16(const char* p) { return qFromLittleEndian<quint16>(p); }

float sampleAt(const char* p, quint16 tag, quint16 bits) {
    switch (bits) {
    case 8: return (static_cast<int>(static_cast<quint8>(*p)) - 128) / 127.0f;
    case 16: return pcm16ToFloat(qFromLittleEndian<qint16>(p));
    case 24: {
        qint32 v = static_cast<quint8>(p[0]) | (static_cast<quint8>(p[1]) << 8) | (static_cast<qint8>(p[2]) << 16);
        return static_cast<float>(v) / 8388607.0f;
    }
    case 32:
        if (tag == kFormatFloat) {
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

QString readFailure(const QIODevice& device) {
    return QStringLiteral("The audio file could not be read: %1").arg(device.errorString());
}

}  // namespace

WavReader::WavReader() = default;
WavReader::~WavReader() = default;

QString WavReader::open(const QString& path) {
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) return m_error = readFailure(*file);
    m_owned = std::move(file);
    return open(m_owned.get());
}

QString WavReader::open(QIODevice* device) {
    m_device = device;
    m_error = walk();
    if (!m_error.isEmpty()) m_outCount = 0;
    return m_error;
}

QString WavReader::walk() {
    const qint64 size = m_device->size();
    // Reads `n` bytes at `at`; false on a read error (reported) or a short read.
    auto readAt = [&](qint64 at, char* into, qint64 n) { return m_device->seek(at) && m_device->read(into, n) == n; };
    char head[26];
    const QString notWav = QStringLiteral("The audio file is not a WAV file.");
    if (size < 12) return notWav;
    if (!readAt(0, head, 12)) return readFailure(*m_device);
    if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) return notWav;

    std::optional<Format> format;
    qint64 pos = 12;
    while (pos + 8 <= size) {
        char chunk[8];
        if (!readAt(pos, chunk, 8)) return readFailure(*m_device);
        const qint64 declared = u32(chunk + 4);
        const qint64 bodyStart = pos + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (declared < 16 || bodyStart + 16 > size)
                return QStringLiteral("The WAV file has a damaged format chunk.");
            const qint64 body = std::min<qint64>(26, size - bodyStart);
            if (!readAt(bodyStart, head, body)) return readFailure(*m_device);
            Format f;
            f.tag = u16(head);
            f.channels = u16(head + 2);
            f.rate = u32(head + 4);
            f.bits = u16(head + 14);
            if (f.tag == kFormatExtensible && declared >= 40 && body >= 26)
                f.tag = u16(head + 24);  // first two bytes of the sub-format GUID
            format = f;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!format) return QStringLiteral("The WAV file has no format chunk before its data.");
            const Format& f = *format;
            const bool pcm = f.tag == kFormatPcm && (f.bits == 8 || f.bits == 16 || f.bits == 24 || f.bits == 32);
            const bool flt = f.tag == kFormatFloat && (f.bits == 32 || f.bits == 64);
            if ((!pcm && !flt) || f.channels == 0 || !isPlausibleSampleRate(f.rate))
                return QStringLiteral("The WAV file's sample format is not supported.");
            m_format = f;
            m_frameBytes = f.bits / 8 * f.channels;
            m_frames = std::min(declared, size - bodyStart) / m_frameBytes;
            m_step = static_cast<double>(f.rate) / kEngineSampleRate;
            m_outCount = f.rate == kEngineSampleRate ? m_frames : static_cast<qint64>(std::floor(m_frames / m_step));
            if (!m_device->seek(bodyStart)) return readFailure(*m_device);
            return {};
        }
        // Chunks are padded to an even size.
        pos = bodyStart + declared + (declared & 1);
    }
    return QStringLiteral("The WAV file has no audio data.");
}

bool WavReader::fillMono(qint64 upTo) {
    while (m_monoStart + qint64(m_mono.size()) <= upTo) {
        const qint64 frames = std::min(kBlockFrames, m_frames - m_framesRead);
        if (frames <= 0) return false;  // the header promised more than there is
        m_block.resize(frames * m_frameBytes);
        if (m_device->read(m_block.data(), m_block.size()) != m_block.size()) {
            m_error = readFailure(*m_device);
            return false;
        }
        const int bytesPerSample = m_format.bits / 8;
        const char* p = m_block.constData();
        const size_t base = m_mono.size();
        m_mono.resize(base + size_t(frames));
        float* out = m_mono.data() + base;
        if (m_format.channels == 1 && m_format.bits == 16) {
            // What the recorder writes: one 16-bit channel, decoded without a per-sample switch.
            for (qint64 i = 0; i < frames; ++i) out[i] = clampUnit(pcm16ToFloat(qFromLittleEndian<qint16>(p + 2 * i)));
        } else {
            for (qint64 i = 0; i < frames; ++i, p += m_frameBytes) {
                float sum = 0.0f;
                for (int c = 0; c < m_format.channels; ++c)
                    sum += sampleAt(p + c * bytesPerSample, m_format.tag, m_format.bits);
                out[i] = clampUnit(sum / m_format.channels);
            }
        }
        m_framesRead += frames;
    }
    return true;
}

bool WavReader::read(std::vector<float>& out, qint64 maxSamples) {
    if (!m_error.isEmpty()) return false;
    const qint64 wanted = std::min(maxSamples, samplesLeft());
    if (wanted <= 0) return true;
    out.reserve(out.size() + size_t(wanted));
    if (m_format.rate == kEngineSampleRate) {
        // Source frames are the samples: copied a block at a time.
        for (qint64 left = wanted; left > 0;) {
            if (m_produced >= m_monoStart + qint64(m_mono.size())) {
                m_monoStart += qint64(m_mono.size());
                m_mono.clear();
                if (!fillMono(m_produced)) {
                    if (m_error.isEmpty()) m_error = QStringLiteral("The audio file could not be read: it ended early");
                    return false;
                }
            }
            const auto from = m_mono.cbegin() + (m_produced - m_monoStart);
            const qint64 n = std::min(left, qint64(m_mono.cend() - from));
            out.insert(out.end(), from, from + n);
            m_produced += n;
            left -= n;
        }
        return true;
    }
    for (qint64 n = 0; n < wanted; ++n, ++m_produced) {
        const double src = m_produced * m_step;
        const auto i0 = static_cast<qint64>(src);
        const qint64 i1 = std::min(i0 + 1, m_frames - 1);
        if (i1 >= m_monoStart + qint64(m_mono.size())) {
            // What lies before this sample's first source frame is used up.
            const qint64 used = std::min<qint64>(i0 - m_monoStart, qint64(m_mono.size()));
            m_mono.erase(m_mono.begin(), m_mono.begin() + used);
            m_monoStart += used;
            if (!fillMono(i1)) {
                if (m_error.isEmpty()) m_error = QStringLiteral("The audio file could not be read: it ended early");
                return false;
            }
        }
        const float a = m_mono[size_t(i0 - m_monoStart)];
        const float t = static_cast<float>(src - i0);
        out.push_back(a * (1.0f - t) + m_mono[size_t(i1 - m_monoStart)] * t);
    }
    return true;
}

namespace {
WavDecodeResult decodeAll(WavReader& reader, const QString& opened) {
    WavDecodeResult result;
    result.error = opened;
    if (result.ok() && !reader.read(result.samples, reader.sampleCount())) result.error = reader.error();
    if (!result.ok()) result.samples = {};
    return result;
}
}  // namespace

WavDecodeResult decodeWav(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    WavReader reader;
    const QString opened = reader.open(&buffer);
    return decodeAll(reader, opened);
}

WavDecodeResult readWavFile(const QString& path) {
    WavReader reader;
    const QString opened = reader.open(path);
    return decodeAll(reader, opened);
}

}  // namespace quillsong
