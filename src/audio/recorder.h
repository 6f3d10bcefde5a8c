#pragma once
// The main-thread face of microphone capture, used by the dictation controller:
//
//   Recorder recorder(audioServices, defaults);
//   recorder.setOnAudioChunk([](const QByteArray& pcm) { ... });  // before every start
//   if (auto error = co_await recorder.startRecording(path)) { ... }  // a RecorderError
//   connect(&recorder, &Recorder::recordingFailed, ...);  // capture broke while recording
//   co_await recorder.stopRecording();                      // the file is complete
//
// Each recording gets a fresh capture on the device the device manager names; the
// recorder shows which microphone is used, follows device switches, mutes the
// output and pauses media around the recording, smooths the capture level into
// a 0..1 meter and warns when no sound arrives.
#include "audio/capture_recorder.h"

#include <QByteArray>
#include <QCoroTask>
#include <QFuture>
#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/notifications/toast_presenter.h"

namespace quillsong {
struct Notification;
class CancellationToken;
class UserDefaults;
}  // namespace quillsong

namespace quillsong::audio {

struct AudioServices;

struct AudioMeter {
    double averagePower = 0.0;  // 0..1
    double peakPower = 0.0;     // 0..1
    bool operator==(const AudioMeter&) const = default;
};

class RecorderError {
public:
    enum class Code { couldNotStartRecording };
    RecorderError(Code code, QString reason) : m_code(code), m_reason(std::move(reason)) {}
    Code code() const { return m_code; }
    // Why the capture did not start (its own description).
    const QString& reason() const { return m_reason; }

private:
    Code m_code;
    QString m_reason;
};

class Recorder : public QObject {
    Q_OBJECT
public:
    // What the user must know (the device in use, silence, a failure) goes to `toasts`.
    Recorder(AudioServices& audio, UserDefaults& defaults, ToastPresenter& toasts = ToastPresenter::logOnly(),
             QObject* parent = nullptr);
    ~Recorder() override;

    // Starts recording into `path` (replacing a file there); the error when it could not.
    QCoro::Task<std::optional<RecorderError>> startRecording(QString path);
    // Ends the recording at once; the capture takes in what is still on its way from
    // the sound server and finalises the file on its own thread. The future is done
    // when the file of the last recording is complete (at once when there was none).
    // Harmless when idle.
    QFuture<void> stopRecording();

    // Live 16 kHz mono 16-bit little-endian PCM, exactly the bytes written to the
    // file, called on the capture thread; must not block. Cleared by every stop.
    void setOnAudioChunk(std::function<void(const QByteArray&)> handler);

    AudioMeter audioMeter() const { return m_audioMeter; }
    bool isRecording() const { return m_recorder != nullptr; }
    // The capture of the current recording (none while idle).
    const CaptureRecorder* capture() const { return m_recorder.get(); }

    // Timings of the no-audio check (tests shorten them).
    void setNoAudioWarningDelays(int firstMs, int secondMs);

Q_SIGNALS:
    void audioMeterChanged(quillsong::audio::AudioMeter meter);
    // The recording broke (write failure, lost or failed switch of the microphone):
    // it has been stopped and the file keeps what was captured before.
    void recordingFailed(const QString& description);

private:
    void startAudioMeterUpdates();
    void updateAudioMeter();
    void publishMeter(AudioMeter meter);
    QCoro::Task<void> handleDeviceSwitch(Notification notification);
    // Moves the running capture to `device`; the reason when it could not.
    std::optional<CaptureError> switchDevice(AudioDeviceID device);
    void waitForStart();
    void handleRecordingError(const QString& description);
    QCoro::Task<void> checkForAudio(CancellationToken token);
    QCoro::Task<void> pauseAndMute();
    QCoro::Task<void> restoreAudio(CancellationToken token);
    void onStreamLost();

    AudioServices& m_audio;
    UserDefaults& m_defaults;
    ToastPresenter& m_toasts;
    std::unique_ptr<CaptureRecorder> m_recorder;
    QThreadPool m_finisher;                                // the captures' stops, one after the other
    QFuture<void> m_finishing;                             // the last stop's, done when its file is complete
    QFuture<std::optional<CaptureError>> m_startInFlight;  // the capture's start on a worker
    bool m_starting = false;                               // until startRecording() has resumed
    std::optional<QString> m_failureWhileStarting;
    bool m_isReconfiguring = false;
    AudioMeter m_audioMeter;
    QTimer m_meterTimer;
    bool m_hasDetectedAudioInCurrentSession = false;
    float m_smoothedAverage = 0.0f;
    float m_smoothedPeak = 0.0f;
    std::shared_ptr<CancellationToken> m_levelCheckToken;
    std::shared_ptr<CancellationToken> m_restorationToken;
    std::function<void(const QByteArray&)> m_onAudioChunk;
    int m_firstWarningMs = 5000;
    int m_secondWarningMs = 12000;
    quint64 m_session = 0;  // tells late events from an earlier recording apart
};

}  // namespace quillsong::audio

Q_DECLARE_METATYPE(quillsong::audio::AudioMeter)
