#include "audio/microphone_check.h"

#include "platform/pulse/pulse_capture.h"
#include "platform/pulse/pulse_devices.h"

#include <QCoroSignal>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <memory>

namespace quillsong::audio {
namespace {

// Carries the first sign from the server thread to the main thread.
class Outcome : public QObject {
    Q_OBJECT
public:
    // An empty error means the microphone delivered audio.
    void report(const QString& error) {
        if (m_reported.exchange(true)) return;
        QMetaObject::invokeMethod(
            this, [this, error] { Q_EMIT done(error); }, Qt::QueuedConnection);
    }
Q_SIGNALS:
    void done(QString error);

private:
    std::atomic<bool> m_reported{false};
};

}  // namespace

QCoro::Task<MicrophoneCheck> checkMicrophone(QString sourceName, int timeoutMs) {
    MicrophoneCheck result;
    const std::optional<pulse::SourceInfo> source = pulse::PulseDevices::sourceByName(sourceName);
    if (!source || source->isMonitor) {
        result.error = QStringLiteral("The sound server does not list this microphone.");
        co_return result;
    }
    auto outcome = std::make_unique<Outcome>();
    Outcome* sink = outcome.get();
    pulse::PulseCaptureStream stream;
    QString why;
    const bool started = stream.start(
        source->name, source->sampleRate > 0 ? source->sampleRate : 16000, source->channels > 0 ? source->channels : 1,
        20,
        [sink](const float*, std::size_t frames) {
            if (frames > 0) sink->report({});
        },
        [sink](const QString& reason) {
            sink->report(reason.isEmpty() ? QStringLiteral("The microphone stopped.") : reason);
        },
        &why);
    if (!started) {
        result.error = QStringLiteral("The microphone could not be opened: %1").arg(why);
        co_return result;
    }
    QTimer::singleShot(timeoutMs, sink,
                       [sink] { sink->report(QStringLiteral("The microphone delivered no sound in time.")); });
    auto wait = qCoro(sink, &Outcome::done);
    const QString error = co_await std::move(wait);
    stream.stop();  // no handler runs after this, so the outcome may go
    result.ok = error.isEmpty();
    result.error = error;
    co_return result;
}

}  // namespace quillsong::audio

#include "microphone_check.moc"
