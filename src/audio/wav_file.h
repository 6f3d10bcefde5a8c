#pragma once
// The recordings' file layout: a canonical 44-byte WAV header (PCM, 16 kHz, mono,
// 16-bit) followed by the samples. The writer keeps the header's sizes current
// while recording, so an interrupted recording stays readable.
#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>

namespace quillsong::audio {

inline constexpr int kWavHeaderSize = 44;

struct WavInfo {
    std::uint32_t sampleRate = 0;
    std::uint16_t channels = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint16_t formatTag = 0;  // 1 = PCM
    std::uint32_t riffSize = 0;   // as stored
    std::uint32_t dataSize = 0;   // as stored
    std::int64_t fileSize = 0;
};

// Reads the header of a canonical WAV file; none when it is not one.
std::optional<WavInfo> readWavInfo(const QString& path);

// A WAV file left with header sizes shorter than its real length (a crash before
// the header was brought up to date) gets sizes from its real length. Answers
// whether the file was changed.
bool repairWavHeader(const QString& path);
// Runs repairWavHeader over the .wav files of a folder; answers how many changed.
int repairInterruptedRecordings(const QString& folder);

class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Creates (or replaces) the file and writes the header.
    bool open(const QString& path);
    bool isOpen() const { return m_fd >= 0; }
    // Appends PCM bytes; the header is rewritten when a second has passed since
    // the last update. False on a write failure (see errorString()).
    bool append(const char* data, std::int64_t bytes);
    bool updateHeader();
    // Brings the header up to date and closes; false when that failed.
    bool close();
    std::int64_t dataBytes() const { return m_dataBytes; }
    QString errorString() const { return m_error; }
    // How often the header follows the data; tests and benchmarks may shorten it.
    void setHeaderInterval(std::chrono::milliseconds interval) { m_headerInterval = interval; }

private:
    bool fail(const QString& what);
    int m_fd = -1;
    std::int64_t m_dataBytes = 0;
    std::chrono::steady_clock::time_point m_lastHeaderUpdate;
    std::chrono::milliseconds m_headerInterval{1000};
    QString m_error;
};

}  // namespace quillsong::audio
