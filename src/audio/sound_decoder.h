#pragma once
// Decodes a whole (short) sound file with FFmpeg into interleaved signed 16-bit
// samples at the file's own rate, mono or stereo (more channels are mixed down).
#include <QByteArray>
#include <QString>

#include <optional>

namespace quillsong::audio {

struct DecodedSound {
    QByteArray samples;  // s16le, interleaved
    int sampleRate = 0;
    int channels = 0;
    double seconds() const {
        return sampleRate > 0 && channels > 0 ? samples.size() / (2.0 * channels * sampleRate) : 0.0;
    }
};

// None when the file is no audio FFmpeg can decode, or holds no samples. Files in
// Qt resources (":/...") are read through a native copy.
std::optional<DecodedSound> decodeSound(const QString& path, double maxSeconds = 30.0);

}  // namespace quillsong::audio
