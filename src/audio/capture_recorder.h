#pragma once
// Records one dictation: a record stream on the chosen microphone, every block
// metered, converted to 16 kHz mono 16-bit and appended to a WAV file, and the
// converted bytes handed to an optional chunk callback. A running recording can
// move to another microphone without closing the file.
#include "audio/sample_processing.h"
#include "audio/wav_file.h"
#include "platform/pulse/pulse_capture.h"
#include "platform/pulse/pulse_devices.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quillsong::audio {

using AudioDeviceID = pulse::DeviceId;

struct CaptureError {
    enum class Kind {
        failedToSetDevice,  // status: 0 for "no device"
        deviceNotAvailable,
        audioUnitNotInitialized,  // not recording
        failedToSetFormat,
        failedToCreateFile,
        failedToWriteFile,
        failedToStart,
    };
    Kind kind;
    int status = 0;
    QString detail;
    QString description() const;
};

class CaptureRecorder {
public:
    using ChunkHandler = std::function<void(const QByteArray&)>;
    using ErrorHandler = std::function<void(const CaptureError&)>;
    using LossHandler = std::function<void(const QString& reason)>;

    // Capture fragment length asked of the server.
    static constexpr int kFragmentMs = 10;

    CaptureRecorder();
    ~CaptureRecorder();
    CaptureRecorder(const CaptureRecorder&) = delete;
    CaptureRecorder& operator=(const CaptureRecorder&) = delete;

    // Receives exactly the bytes appended to the file, on the server thread.
    // May be set at any time.
    void setOnAudioChunk(ChunkHandler handler);
    // A write to the file failed (reported once per recording), on the server thread.
    void setOnError(ErrorHandler handler);
    // The stream died under the recording (its source went away), on the server thread.
    void setOnStreamLost(LossHandler handler);

    std::optional<CaptureError> startRecording(const QString& path, AudioDeviceID device);
    std::optional<CaptureError> switchRecordingDevice(AudioDeviceID device);
    // Finalises the file and releases the stream; safe at any time, also twice.
    void stopRecording();

    float averagePower() const;
    float peakPower() const;
    bool isRecording() const { return m_isRecording; }
    bool isStreamAlive() const;
    AudioDeviceID currentDeviceID() const { return m_currentDevice; }
    QString recordingPath() const { return m_path; }

    // Bytes written to the file so far (main thread, for tests and benchmarks).
    std::int64_t writtenBytes() const { return m_file.dataBytes(); }

private:
    std::optional<CaptureError> openStream(const pulse::SourceInfo& source);
    void onFrames(const float* interleaved, std::size_t frames);
    void convertFrames(const float* interleaved, std::size_t frames);
    void emitPcm(const QByteArray& pcm);

    pulse::PulseCaptureStream m_stream;
    std::unique_ptr<PcmConverter> m_converter;
    // The stream is asked for before the converter is built: until it is, the blocks
    // that come wait here. Both only under the stream's handler lock (server thread).
    bool m_converterReady = false;
    std::vector<float> m_early;
    WavWriter m_file;
    QByteArray m_pcm;
    bool m_isRecording = false;
    bool m_writeFailed = false;
    bool m_streamLost = false;  // server thread writes, guarded by m_handlerLock
    AudioDeviceID m_currentDevice = 0;
    QString m_path;

    mutable std::mutex m_meterLock;
    float m_averagePower = kIdleMeterDb;
    float m_peakPower = kIdleMeterDb;

    mutable std::mutex m_handlerLock;
    ChunkHandler m_onChunk;
    ErrorHandler m_onError;
    LossHandler m_onLost;
};

}  // namespace quillsong::audio
