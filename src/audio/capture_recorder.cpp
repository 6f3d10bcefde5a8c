#include "audio/capture_recorder.h"

#include "platform/log/log.h"

#include <QFile>

#include <algorithm>

namespace quillsong::audio {
namespace {
const Log& captureRecorderLog() {
    static const Log log("CaptureRecorder");
    return log;
}
constexpr std::size_t kSliceFrames = 4096;
// The longest a stop waits for audio still in the server.
constexpr int kStopDrainMaxMs = 500;
}  // namespace

QString CaptureError::description() const {
    switch (kind) {
    case Kind::failedToSetDevice: return QStringLiteral("Failed to set input device: %1").arg(status);
    case Kind::deviceNotAvailable: return QStringLiteral("Audio device is no longer available");
    case Kind::audioUnitNotInitialized: return QStringLiteral("AudioUnit not initialized");
    case Kind::failedToSetFormat: return QStringLiteral("Failed to set audio format: %1").arg(detail);
    case Kind::failedToCreateFile: return QStringLiteral("Failed to create audio file: %1").arg(detail);
    case Kind::failedToWriteFile: return QStringLiteral("Failed to write audio file: %1").arg(detail);
    case Kind::failedToStart: return QStringLiteral("Failed to start audio capture: %1").arg(detail);
    }
    return {};
}

CaptureRecorder::CaptureRecorder() = default;
CaptureRecorder::~CaptureRecorder() { stopRecording(); }

void CaptureRecorder::setOnAudioChunk(ChunkHandler handler) {
    std::lock_guard lock(m_handlerLock);
    m_onChunk = std::move(handler);
}
void CaptureRecorder::setOnError(ErrorHandler handler) {
    std::lock_guard lock(m_handlerLock);
    m_onError = std::move(handler);
}
void CaptureRecorder::setOnStreamLost(LossHandler handler) {
    std::lock_guard lock(m_handlerLock);
    m_onLost = std::move(handler);
}

float CaptureRecorder::averagePower() const {
    std::lock_guard lock(m_meterLock);
    return m_averagePower;
}
float CaptureRecorder::peakPower() const {
    std::lock_guard lock(m_meterLock);
    return m_peakPower;
}

bool CaptureRecorder::isStreamAlive() const {
    std::lock_guard lock(m_handlerLock);
    return m_stream.isRunning() && !m_streamLost;
}

std::optional<CaptureError> CaptureRecorder::startRecording(const QString& path, AudioDeviceID device) {
    stopRecording();
    if (device == 0) {
        captureRecorderLog().error(QStringLiteral("Cannot start recording - no valid audio device (deviceID is 0)"));
        return CaptureError{CaptureError::Kind::failedToSetDevice, 0, {}};
    }
    const auto name = pulse::PulseDevices::nameForId(device);
    const auto source = name ? pulse::PulseDevices::sourceByName(*name) : std::nullopt;
    if (!source) {
        captureRecorderLog().error(
            QStringLiteral("Cannot start recording - device %1 is no longer available").arg(device));
        return CaptureError{CaptureError::Kind::deviceNotAvailable, 0, {}};
    }
    m_currentDevice = device;
    m_path = path;
    captureRecorderLog().notice(QStringLiteral("🎙️ Starting recording from device %1").arg(device));
    captureRecorderLog().notice(
        QStringLiteral("🎙️ Device info: name=%1, uid=%2").arg(source->description, source->name));
    captureRecorderLog().notice(
        QStringLiteral("🎙️ Device details: transport=%1, form factor=%2")
            .arg(source->bus.isEmpty() ? QStringLiteral("Unknown") : source->bus,
                 source->formFactor.isEmpty() ? QStringLiteral("Unknown") : source->formFactor));

    if (QFile::exists(path) && !QFile::remove(path)) {
        captureRecorderLog().error(
            QStringLiteral("Failed to create audio file at %1: cannot replace the old file").arg(path));
        return CaptureError{CaptureError::Kind::failedToCreateFile, 0, QStringLiteral("cannot replace the old file")};
    }
    if (!m_file.open(path)) {
        captureRecorderLog().error(
            QStringLiteral("Failed to create audio file at %1: %2").arg(path, m_file.errorString()));
        return CaptureError{CaptureError::Kind::failedToCreateFile, 0, m_file.errorString()};
    }
    m_writeFailed = false;
    if (auto error = openStream(*source)) return error;
    m_isRecording = true;
    return std::nullopt;
}

std::optional<CaptureError> CaptureRecorder::openStream(const pulse::SourceInfo& source) {
    const auto formatError = [&] {
        const QString what = QStringLiteral("%1 Hz, %2 channels").arg(source.sampleRate).arg(source.channels);
        captureRecorderLog().error(QStringLiteral("Failed to set audio format: %1").arg(what));
        return CaptureError{CaptureError::Kind::failedToSetFormat, 0, what};
    };
    if (source.sampleRate <= 0 || source.channels <= 0) return formatError();
    {
        std::lock_guard lock(m_handlerLock);
        m_streamLost = false;
    }
    // No stream runs here: nothing else reads these.
    m_converterReady = false;
    m_early.clear();
    // The stream is asked for first; the converter (its resampler's filter takes a
    // while to build) and the log lines are made while the server sets the stream up,
    // so they add nothing to the wait for the first audio.
    QString why;
    bool ok = m_stream.begin(
        source.name, source.sampleRate, source.channels, kFragmentMs,
        [this](const float* data, std::size_t frames) { onFrames(data, frames); },
        [this](const QString& reason) {
            LossHandler lost;
            {
                std::lock_guard lock(m_handlerLock);
                m_streamLost = true;
                lost = m_onLost;
            }
            captureRecorderLog().error(QStringLiteral("🎙️ Capture stream lost: %1").arg(reason));
            if (lost) lost(reason);
        },
        &why);
    if (ok) {
        auto converter = std::make_unique<PcmConverter>(source.sampleRate, source.channels);
        if (!converter->isValid()) {
            m_stream.stop();
            return formatError();
        }
        m_stream.withHandlersHeld([&] {
            m_converter = std::move(converter);
            m_converterReady = true;
            convertFrames(m_early.data(), m_early.size() / std::size_t(source.channels));
            m_early.clear();
        });
        captureRecorderLog().notice(
            QStringLiteral("🎙️ Device format: sampleRate=%1, channels=%2, bitsPerChannel=32")
                .arg(source.sampleRate)
                .arg(source.channels));
        captureRecorderLog().notice(
            QStringLiteral("🎙️ Output format: sampleRate=16000, channels=1, bitsPerChannel=16"));
        if (source.sampleRate != kOutputSampleRate)
            captureRecorderLog().notice(QStringLiteral("🎙️ Converting: %1Hz → 16000Hz").arg(source.sampleRate));
        ok = m_stream.waitUntilRunning(&why);
    }
    if (!ok) {
        captureRecorderLog().error(QStringLiteral("Failed to start audio capture on %1: %2").arg(source.name, why));
        return CaptureError{CaptureError::Kind::failedToStart, 0, why};
    }
    return std::nullopt;
}

void CaptureRecorder::onFrames(const float* interleaved, std::size_t frames) {
    if (!m_converterReady) {
        m_early.insert(m_early.end(), interleaved, interleaved + frames * std::size_t(m_stream.channels()));
        return;
    }
    convertFrames(interleaved, frames);
}

void CaptureRecorder::convertFrames(const float* interleaved, std::size_t frames) {
    const int channels = m_converter->channels();
    while (frames > 0) {
        const std::size_t n = std::min(frames, kSliceFrames);
        if (const auto level = meterBlock(interleaved, n * std::size_t(channels))) {
            std::lock_guard lock(m_meterLock);
            m_averagePower = level->averageDb;
            m_peakPower = level->peakDb;
        }
        m_converter->process(interleaved, n, m_pcm);
        emitPcm(m_pcm);
        interleaved += n * std::size_t(channels);
        frames -= n;
    }
}

void CaptureRecorder::emitPcm(const QByteArray& pcm) {
    if (pcm.isEmpty()) return;
    ErrorHandler reportError;
    if (!m_writeFailed && !m_file.append(pcm.constData(), pcm.size())) {
        // After a failed write nothing more is written: a later success would leave a gap.
        m_writeFailed = true;
        captureRecorderLog().error(QStringLiteral("🎙️ Audio file write failed: %1").arg(m_file.errorString()));
        std::lock_guard lock(m_handlerLock);
        reportError = m_onError;
    }
    if (!m_writeFailed) {
        std::lock_guard lock(m_handlerLock);
        if (m_onChunk) m_onChunk(pcm);
    }
    if (reportError) reportError(CaptureError{CaptureError::Kind::failedToWriteFile, 0, m_file.errorString()});
}

std::optional<CaptureError> CaptureRecorder::switchRecordingDevice(AudioDeviceID device) {
    if (!m_isRecording) return CaptureError{CaptureError::Kind::audioUnitNotInitialized, 0, {}};
    if (device == m_currentDevice && isStreamAlive()) return std::nullopt;
    captureRecorderLog().notice(
        QStringLiteral("🎙️ Switching recording device from %1 to %2").arg(m_currentDevice).arg(device));
    const auto name = device ? pulse::PulseDevices::nameForId(device) : std::nullopt;
    const auto source = name ? pulse::PulseDevices::sourceByName(*name) : std::nullopt;
    if (!source) {
        captureRecorderLog().error(QStringLiteral("Failed to set new device: %1").arg(device));
        return CaptureError{CaptureError::Kind::failedToSetDevice, int(device), {}};
    }
    m_stream.stop();
    if (m_converter) {  // keep what the old converter still holds
        m_converter->flush(m_pcm);
        emitPcm(m_pcm);
    }
    const AudioDeviceID old = m_currentDevice;
    m_currentDevice = device;
    if (auto error = openStream(*source)) {
        // Try to carry on with the old microphone if it is still there.
        const auto oldName = pulse::PulseDevices::nameForId(old);
        const auto oldSource = oldName ? pulse::PulseDevices::sourceByName(*oldName) : std::nullopt;
        if (oldSource && !openStream(*oldSource)) m_currentDevice = old;
        return error;
    }
    captureRecorderLog().notice(QStringLiteral("🎙️ Successfully switched to device %1").arg(device));
    return std::nullopt;
}

void CaptureRecorder::stopRecording() {
    if (!m_isRecording && !m_stream.isRunning() && !m_file.isOpen()) {
        captureRecorderLog().notice(QStringLiteral("stopRecording: skipped, not recording and no audio unit"));
        return;
    }
    captureRecorderLog().notice(QStringLiteral("stopRecording: stopping core audio recorder"));
    // What the microphone heard up to this moment is still on its way: take it in
    // before closing the stream.
    if (m_isRecording && isStreamAlive()) m_stream.drain(kStopDrainMaxMs);
    m_stream.stop();
    if (m_converter && m_file.isOpen()) {
        m_converter->flush(m_pcm);
        emitPcm(m_pcm);
    }
    if (m_file.isOpen() && !m_file.close())
        captureRecorderLog().error(
            QStringLiteral("🎙️ Finalising the audio file failed: %1").arg(m_file.errorString()));
    m_converter.reset();
    m_isRecording = false;
    m_currentDevice = 0;
    m_path.clear();
    std::lock_guard lock(m_meterLock);
    m_averagePower = kIdleMeterDb;
    m_peakPower = kIdleMeterDb;
}

}  // namespace quillsong::audio
