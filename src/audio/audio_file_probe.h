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

// None when the file cannot be opened as media at all.
std::optional<AudioFileProbe> probeAudioFile(const QString& path);

}  // namespace quillsong::audio
