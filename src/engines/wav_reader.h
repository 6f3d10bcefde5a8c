#pragma once
#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

class QIODevice;

namespace quillsong {

inline constexpr int kEngineSampleRate = 16000;
// The sample rates an audio source can mean (telephone speech to studio files); a
// file that declares another one is refused before anything is sized from it.
inline constexpr int kMinSourceSampleRate = 4000;
inline constexpr int kMaxSourceSampleRate = 768000;
inline bool isPlausibleSampleRate(qint64 rate) { return rate >= kMinSourceSampleRate && rate <= kMaxSourceSampleRate; }

// Decodes a RIFF/WAVE file into mono 16 kHz float samples in [-1, 1], a window at a
// time, so that memory stays bounded whatever the file's length.
// The chunks are walked up to "data" (extra chunks such as LIST or fact are
// skipped), the "fmt " chunk is checked, and anything that is not already 16 kHz
// mono 16-bit PCM (8/24/32-bit PCM, 32/64-bit float, several channels, another
// rate) is converted: channels are averaged, the rate is linearly interpolated.
// A data chunk that claims more bytes than the file holds (a recording cut short)
// is read up to the end of the file; a trailing partial frame is ignored.
class WavReader {
public:
    WavReader();
    ~WavReader();
    WavReader(const WavReader&) = delete;
    WavReader& operator=(const WavReader&) = delete;

    // Opens the file (or a device that stays valid while reading) and walks its
    // header; an empty string on success, else why it is no usable WAV file.
    QString open(const QString& path);
    QString open(QIODevice* device);

    // The 16 kHz samples the file yields in all.
    qint64 sampleCount() const { return m_outCount; }
    qint64 samplesLeft() const { return m_outCount - m_produced; }
    // Appends up to `maxSamples` of the next samples to `out`; false (with the reason
    // in error()) when the file could not be read.
    bool read(std::vector<float>& out, qint64 maxSamples);
    QString error() const { return m_error; }

private:
    struct Format {
        quint16 tag = 0;
        quint16 channels = 0;
        quint32 rate = 0;
        quint16 bits = 0;
    };
    QString walk();
    bool fillMono(qint64 upTo);

    std::unique_ptr<QIODevice> m_owned;
    QIODevice* m_device = nullptr;
    Format m_format;
    int m_frameBytes = 0;
    qint64 m_frames = 0;      // source frames of the data chunk
    qint64 m_framesRead = 0;  // source frames decoded so far
    double m_step = 1.0;      // source frames per output sample
    qint64 m_outCount = 0;
    qint64 m_produced = 0;
    std::vector<float> m_mono;  // decoded source frames m_monoStart.. not yet used up
    qint64 m_monoStart = 0;
    QByteArray m_block;
    QString m_error;
};

struct WavDecodeResult {
    std::vector<float> samples;
    QString error;  // empty on success
    bool ok() const { return error.isEmpty(); }
};

// The whole audio of a WAV file in memory, as WavReader decodes it (for short
// recordings; long ones are read in windows).
WavDecodeResult decodeWav(const QByteArray& bytes);
// Reads and decodes a file; a read failure is reported in `error` as well.
WavDecodeResult readWavFile(const QString& path);

// 16-bit sample conversion used for 16 kHz mono PCM: s / 32767 clamped to [-1, 1].
inline float pcm16ToFloat(qint16 s) {
    const float v = static_cast<float>(s) / 32767.0f;
    return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
}

}  // namespace quillsong
