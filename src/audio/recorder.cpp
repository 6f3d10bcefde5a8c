#include "audio/recorder.h"

#include "audio/audio_device_manager.h"
#include "audio/audio_services.h"
#include "audio/media_controller.h"
#include "audio/playback_controller.h"
#include "model/settings/settings_keys.h"
#include "platform/async/cancellation.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"
#include "platform/notifications/toast_presenter.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace quillsong::audio {
namespace {

const Log& recorderLog() {
    static const Log log("Recorder");
    return log;
}

constexpr int kMeterPeriodMs = 17;
constexpr double kToastSeconds = 3.0;
constexpr double kAudioPresentThreshold = 0.01;
// How long a recording whose stream died waits for a device switch before it
// counts as failed.
constexpr int kLostStreamGraceMs = 1500;
const QString kStoppedBeforeStart = QStringLiteral("The recording was stopped before it started");

}  // namespace

Recorder::Recorder(AudioServices& audio, UserDefaults& defaults, ToastPresenter& toasts, QObject* parent)
    : QObject(parent), m_audio(audio), m_defaults(defaults), m_toasts(toasts) {
    qRegisterMetaType<AudioMeter>();
    m_meterTimer.setInterval(kMeterPeriodMs);
    m_meterTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_meterTimer, &QTimer::timeout, this, &Recorder::updateAudioMeter);
    NotificationCenter::defaultCenter().addObserver(Notifications::audioDeviceSwitchRequired, this,
                                                    [this](const Notification& n) { handleDeviceSwitch(n); });
}

Recorder::~Recorder() {
    if (m_levelCheckToken) m_levelCheckToken->cancel();
    if (m_restorationToken) m_restorationToken->cancel();
    m_meterTimer.stop();
    waitForStart();
    if (m_recorder) m_recorder->stopRecording();
}

void Recorder::setNoAudioWarningDelays(int firstMs, int secondMs) {
    m_firstWarningMs = firstMs;
    m_secondWarningMs = secondMs;
}

void Recorder::setOnAudioChunk(std::function<void(const QByteArray&)> handler) {
    m_onAudioChunk = std::move(handler);
    if (m_recorder) m_recorder->setOnAudioChunk(m_onAudioChunk);
}

QCoro::Task<std::optional<RecorderError>> Recorder::startRecording(QString path) {
    auto& devices = m_audio.devices();
    devices.setRecordingActive(true);
    const AudioDeviceID device = devices.getCurrentDevice();

    waitForStart();  // an earlier capture still starting is replaced only once it has
    const quint64 session = ++m_session;
    m_recorder = std::make_unique<CaptureRecorder>();
    m_recorder->setOnAudioChunk(m_onAudioChunk);
    QPointer<Recorder> self(this);
    m_recorder->setOnError([self, session](const CaptureError& error) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, session, description = error.description()] {
                if (!self || self->m_session != session || !self->m_recorder) return;
                // A failure while the start is still being finished is told once it is.
                if (self->m_starting) self->m_failureWhileStarting = description;
                else self->handleRecordingError(description);
            },
            Qt::QueuedConnection);
    });
    m_recorder->setOnStreamLost([self, session](const QString&) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, session] {
                if (self && self->m_session == session) self->onStreamLost();
            },
            Qt::QueuedConnection);
    });

    // The device look-up, the file and the stream's connection are round trips to the
    // sound server and the disk: they run on a worker, so the main thread meanwhile
    // paints the overlay the press has just shown. The worker is started before
    // anything else here (the log line, the microphone toast, the setting), so that
    // none of that stands between the press and the first audio. Nothing else touches
    // the capture until the start is done (a stop waits for it).
    CaptureRecorder* capture = m_recorder.get();
    m_starting = true;
    m_failureWhileStarting.reset();
    m_startInFlight = QtConcurrent::run([capture, path, device] { return capture->startRecording(path, device); });
    QFuture<std::optional<CaptureError>> starting = m_startInFlight;

    recorderLog().notice(
        QStringLiteral("startRecording called – deviceID=%1, file=%2").arg(device).arg(QFileInfo(path).fileName()));
    auto& defaults = m_defaults;
    const auto last = defaults.stringValue(settings::lastUsedMicrophoneDeviceID);
    if (!last || *last != QString::number(device)) {
        for (const auto& d : devices.availableDevices())
            if (d.id == device) {
                m_toasts.showNotification(QStringLiteral("Using: ") + d.name, NotificationType::info, kToastSeconds);
                break;
            }
    }
    defaults.set(settings::lastUsedMicrophoneDeviceID, QString::number(device));
    m_hasDetectedAudioInCurrentSession = false;
    const std::optional<CaptureError> error = co_await starting;
    if (!self) co_return RecorderError(RecorderError::Code::couldNotStartRecording, kStoppedBeforeStart);
    if (m_session == session) m_starting = false;
    if (m_session != session || !m_recorder) {
        recorderLog().notice(QStringLiteral("startRecording: stopped before the capture had started"));
        co_return RecorderError(RecorderError::Code::couldNotStartRecording, kStoppedBeforeStart);
    }
    if (error) {
        recorderLog().error(QStringLiteral("Failed to create audio recorder: %1").arg(error->description()));
        stopRecording();
        co_return RecorderError(RecorderError::Code::couldNotStartRecording, error->description());
    }
    recorderLog().notice(QStringLiteral("startRecording: the capture recorder started"));
    // A switch asked for while the capture was starting is made now (with no microphone
    // left the device manager ends the recording itself).
    if (const AudioDeviceID now = devices.getCurrentDevice(); now != 0 && now != device) {
        if (const auto failed = switchDevice(now)) {
            stopRecording();
            co_return RecorderError(RecorderError::Code::couldNotStartRecording, failed->description());
        }
    }
    if (m_restorationToken) m_restorationToken->cancel();
    m_restorationToken.reset();
    pauseAndMute();
    if (m_levelCheckToken) m_levelCheckToken->cancel();
    m_meterTimer.stop();
    startAudioMeterUpdates();
    m_levelCheckToken = std::make_shared<CancellationToken>();
    checkForAudio(*m_levelCheckToken);
    if (const std::optional<QString> failure = std::exchange(m_failureWhileStarting, std::nullopt)) {
        QTimer::singleShot(0, this, [self, session, description = *failure] {
            if (self && self->m_session == session && self->m_recorder) self->handleRecordingError(description);
        });
    }
    co_return std::nullopt;
}

QCoro::Task<void> Recorder::pauseAndMute() {
    QPointer<Recorder> self(this);
    co_await m_audio.playback().pauseMedia();
    if (!self) co_return;
    co_await m_audio.media().muteSystemAudio();
}

void Recorder::waitForStart() {
    if (m_startInFlight.isRunning()) m_startInFlight.waitForFinished();
}

void Recorder::stopRecording() {
    recorderLog().notice(QStringLiteral("stopRecording called"));
    // The file is complete when this returns: a capture still starting is let finish
    // and stopped here (its start then reports that it was stopped).
    waitForStart();
    if (m_levelCheckToken) m_levelCheckToken->cancel();
    m_meterTimer.stop();
    if (m_recorder) {
        m_recorder->stopRecording();
        m_recorder.reset();
    }
    m_onAudioChunk = nullptr;
    m_smoothedAverage = 0.0f;
    m_smoothedPeak = 0.0f;
    publishMeter({0.0, 0.0});
    m_restorationToken = std::make_shared<CancellationToken>();
    restoreAudio(*m_restorationToken);
    m_audio.devices().setRecordingActive(false);
}

QCoro::Task<void> Recorder::restoreAudio(CancellationToken token) {
    QPointer<Recorder> self(this);
    co_await m_audio.media().restoreSystemAudio();
    if (!self || token.isCancelled()) co_return;
    co_await m_audio.playback().resumeMedia();
}

void Recorder::startAudioMeterUpdates() {
    updateAudioMeter();  // first tick at once
    m_meterTimer.start();
}

void Recorder::updateAudioMeter() {
    if (!m_recorder) return;
    const double average = normalizedLevel(m_recorder->averagePower());
    const double peak = normalizedLevel(m_recorder->peakPower());
    m_smoothedAverage = smoothLevel(m_smoothedAverage, float(average));
    m_smoothedPeak = smoothLevel(m_smoothedPeak, float(peak));
    const AudioMeter meter{m_smoothedAverage, m_smoothedPeak};
    if (!m_hasDetectedAudioInCurrentSession && meter.averagePower > kAudioPresentThreshold)
        m_hasDetectedAudioInCurrentSession = true;
    publishMeter(meter);
}

void Recorder::publishMeter(AudioMeter meter) {
    m_audioMeter = meter;
    Q_EMIT audioMeterChanged(meter);
}

QCoro::Task<void> Recorder::checkForAudio(CancellationToken token) {
    QPointer<Recorder> self(this);
    for (const int delay : {m_firstWarningMs, m_secondWarningMs}) {
        co_await sleepFor(delay, token);
        if (!self || token.isCancelled() || m_hasDetectedAudioInCurrentSession) co_return;
        m_toasts.showNotification(QStringLiteral("No Audio Detected"), NotificationType::warning, kToastSeconds);
    }
}

QCoro::Task<void> Recorder::handleDeviceSwitch(Notification notification) {
    // While the capture starts, the start itself follows the device manager's choice.
    if (m_isReconfiguring || !m_recorder || m_startInFlight.isRunning()) co_return;
    const QVariant value = notification.userInfo.value(Notifications::Keys::newDeviceID);
    if (value.typeId() != QMetaType::UInt) {
        recorderLog().error(QStringLiteral("Device switch notification missing newDeviceID"));
        co_return;
    }
    if (const auto error = switchDevice(AudioDeviceID(value.toUInt()))) handleRecordingError(error->description());
}

std::optional<CaptureError> Recorder::switchDevice(AudioDeviceID device) {
    m_isReconfiguring = true;
    recorderLog().notice(QStringLiteral("🎙️ Device switch required: switching to device %1").arg(device));
    if (auto error = m_recorder->switchRecordingDevice(device)) {
        recorderLog().error(QStringLiteral("❌ Failed to switch device: %1").arg(error->description()));
        m_isReconfiguring = false;
        return error;
    }
    for (const auto& d : m_audio.devices().availableDevices())
        if (d.id == device) {
            m_toasts.showNotification(QStringLiteral("Switched to: ") + d.name, NotificationType::info, kToastSeconds);
            break;
        }
    recorderLog().notice(QStringLiteral("🎙️ Successfully switched recording to device %1").arg(device));
    m_isReconfiguring = false;
    return std::nullopt;
}

void Recorder::onStreamLost() {
    // The device manager normally follows with a switch request (or ends the
    // recording when no microphone is left); if neither happens the recording
    // has failed rather than going on silently.
    QPointer<Recorder> self(this);
    const quint64 session = m_session;
    QTimer::singleShot(kLostStreamGraceMs, this, [self, session] {
        if (!self || self->m_session != session || !self->m_recorder || self->m_isReconfiguring) return;
        if (!self->m_recorder->isStreamAlive())
            self->handleRecordingError(CaptureError{CaptureError::Kind::deviceNotAvailable, 0, {}}.description());
    });
}

void Recorder::handleRecordingError(const QString& description) {
    recorderLog().error(QStringLiteral("❌ Recording error occurred: %1").arg(description));
    stopRecording();
    m_toasts.showNotification(QStringLiteral("Recording Failed: ") + description, NotificationType::error,
                              kToastSeconds);
    Q_EMIT recordingFailed(description);
}

}  // namespace quillsong::audio
