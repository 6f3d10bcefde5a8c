#pragma once
// Turns any audio or video file FFmpeg can read into what the transcription works
// with: 16 kHz mono float samples, and writes such samples as a 16 kHz mono 16-bit
// WAV file (the recordings' format).
#include "transcription/transcription_service.h"
#include "platform/async/cancellation.h"

#include <QCoroTask>
#include <QString>

#include <optional>
#include <vector>

namespace quillsong {

class AudioProcessor {
public:
    // The conversion's failures, thrown as TranscriptionError with this domain and
    // the case as its code.
    enum class AudioProcessingError {
        invalidAudioFile = 1,
        conversionFailed,
        exportFailed,
        unsupportedFormat,
        sampleExtractionFailed
    };
    static const QString errorDomain;  // "AudioProcessingError"
    static QString message(AudioProcessingError error);
    static TranscriptionError error(AudioProcessingError error);

    // Source frames normalised together: each chunk of the source is scaled by its
    // own peak.
    static constexpr qint64 kChunkFrames = 50'000'000;

    // Decodes the file's best audio stream into 16 kHz mono samples, peak-normalised
    // per chunk of `chunkFrames` source frames, on the thread pool. A file without
    // frames gives no samples. Throws TranscriptionError (invalidAudioFile when the
    // file is no readable media, unsupportedFormat for a rate no source has,
    // conversionFailed, or a read error of the file); a cancelled token ends it with
    // the cancellation error. The whole result is in memory: for long files use
    // convertToWav.
    QCoro::Task<std::vector<float>> processAudioFile(QString path, CancellationToken token = {}) const;
    // The same, synchronously on the calling thread.
    static std::vector<float> decodeFile(const QString& path, const std::atomic<bool>* cancelled = nullptr,
                                         qint64 chunkFrames = kChunkFrames);

    // Decodes the file as processAudioFile does and writes the samples as a 16 kHz mono
    // 16-bit WAV file at `destination` (as saveSamplesAsWav), on the thread pool, in a
    // streaming way: memory stays a few blocks whatever the length. The source is
    // decoded twice, first for each chunk's peak, then to write the scaled samples.
    // Returns the number of frames written. The file appears only when it is complete;
    // a failure leaves nothing behind. Throws TranscriptionError as the two do.
    QCoro::Task<qint64> convertToWav(QString source, QString destination, CancellationToken token = {}) const;
    // The same, synchronously on the calling thread.
    static qint64 convertFileToWav(const QString& source, const QString& destination,
                                   const std::atomic<bool>* cancelled = nullptr, qint64 chunkFrames = kChunkFrames);

    // Writes `samples` as a 16 kHz mono 16-bit WAV file at `path`: 1.0 and above give
    // 32767, -1.0 and below -32767, values between are scaled by 32767 and truncated.
    // The file appears only when it is complete (written under a temporary name, then
    // renamed); a failure leaves nothing behind. Throws TranscriptionError.
    static void saveSamplesAsWav(const std::vector<float>& samples, const QString& path);

    // The media's own duration in seconds (the container's, as players show it; else
    // its audio stream's); none when the file cannot be opened or tells none.
    static std::optional<double> mediaDuration(const QString& path);
};

}  // namespace quillsong
