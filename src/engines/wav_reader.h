#pragma once
#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace quillsong {

inline constexpr int kEngineSampleRate = 16000;
// The sample rates an audio source can mean (telephone speech to studio files); a
// file that declares another one is refused before anything is sized from it.
inline constexpr int kMinSourceSampleRate = 4000;
inline constexpr int kMaxSourceSampleRate = 768000;
inline bool isPlausibleSampleRate(qint64 rate) { return rate >= kMinSourceSampleRate && rate <= kMaxSourceSampleRate; }

// Decodes a RIFF/WAVE file into mono 16 kHz float samples in [-1, 1].
// The chunks are walked up to "data" (extra chunks such as LIST or fact are
// skipped), the "fmt " chunk is checked, and anything that is not already 16 kHz
// mono 16-bit PCM (8/24/32-bit PCM, 32/64-bit float, several channels, another
// rate) is converted: channels are averaged, the rate is linearly interpolated.
// A data chunk that claims more bytes than the file holds (a recording cut short)
// is read up to the end of the file; a trailing partial frame is ignored.
struct WavDecodeResult {
    std::vector<float> samples;
    QString error;  // empty on success
    bool ok() const { return error.isEmpty(); }
};

WavDecodeResult decodeWav(const QByteArray& bytes);
// Reads and decodes a file; a read failure is reported in `error` as well.
WavDecodeResult readWavFile(const QString& path);

// 16-bit sample conversion used for 16 kHz mono PCM: s / 32767 clamped to [-1, 1].
inline float pcm16ToFloat(qint16 s) {
    const float v = static_cast<float>(s) / 32767.0f;
    return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
}

}  // namespace quillsong
