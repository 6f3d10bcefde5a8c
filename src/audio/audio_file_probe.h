#pragma once
// Opens an audio file with FFmpeg and tells its duration and whether its audio
// can be decoded (MP3, WAV, AIFF and whatever else FFmpeg reads).
#include <QString>

#include <optional>

namespace quillsong::audio {

struct AudioFileProbe {
    double durationSeconds = 0.0;  // not finite or <= 0 when unknown
    bool decodable = false;        // an audio stream whose first frame decodes
};

// `ticks` of a time base num/den in seconds, divided rather than multiplied by the
// inexact 1/den (220480 frames at 16 kHz are 13.78 s, not 13.780000000000001 s).
inline double timestampSeconds(long long ticks, int num, int den) { return double(ticks) * num / den; }

// None when the file cannot be opened as media at all.
std::optional<AudioFileProbe> probeAudioFile(const QString& path);
// The same for a plain PCM WAV whose header counts exactly the samples it holds (every
// recording of ours once it is closed), from its header alone: cheap enough for the
// main thread. None for any other file.
std::optional<AudioFileProbe> probeExactPcmWav(const QString& path);

}  // namespace quillsong::audio
