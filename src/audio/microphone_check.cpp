#include "audio/microphone_check.h"

#include "platform/pulse/pulse_capture.h"
#include "platform/pulse/pulse_devices.h"

#include <QCoroSignal>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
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

MicrophoneLevelMeter::MicrophoneLevelMeter(QObject* parent) : QObject(parent) {
    m_timer.setInterval(50);
    connect(&m_timer, &QTimer::timeout, this, &MicrophoneLevelMeter::publish);
}

MicrophoneLevelMeter::~MicrophoneLevelMeter() { stop(); }

float MicrophoneLevelMeter::displayLevel(float peak) {
    if (!(peak > 0)) return 0;
    const float db = 20.0f * std::log10(std::min(peak, 1.0f));
    return std::clamp((db + 50.0f) / 50.0f, 0.0f, 1.0f);
}

bool MicrophoneLevelMeter::start(const QString& sourceName, QString* why) {
    stop();
    const std::optional<pulse::SourceInfo> source = pulse::PulseDevices::sourceByName(sourceName);
    if (!source || source->isMonitor) {
        if (why) *why = QStringLiteral("The sound server does not list this microphone.");
        return false;
    }
    auto stream = std::make_unique<pulse::PulseCaptureStream>();
    const std::shared_ptr<std::atomic<float>> peak = m_peak;
    const int channels = source->channels > 0 ? source->channels : 1;
    QString error;
    const bool started = stream->start(
        source->name, source->sampleRate > 0 ? source->sampleRate : 16000, channels, 30,
        [peak, channels](const float* samples, std::size_t frames) {
            float loudest = 0;
            for (std::size_t i = 0; i < frames * std::size_t(channels); ++i)
                loudest = std::max(loudest, std::fabs(samples[i]));
            float seen = peak->load();
            while (loudest > seen && !peak->compare_exchange_weak(seen, loudest)) {}
        },
        [](const QString&) {}, &error);
    if (!started) {
        if (why) *why = error;
        return false;
    }
    m_stream = std::move(stream);
    m_timer.start();
    return true;
}

void MicrophoneLevelMeter::stop() {
    m_timer.stop();
    if (m_stream) m_stream->stop();  // no handler runs after this
    m_stream.reset();
    m_peak->store(0);
    if (m_level != 0) {
        m_level = 0;
        Q_EMIT levelChanged(0);
    }
}

void MicrophoneLevelMeter::publish() {
    const float fresh = displayLevel(m_peak->exchange(0));
    // Rises at once, falls back over a few tenths of a second.
    const float next = std::max(fresh, m_level * 0.75f);
    if (next == m_level) return;
    m_level = next < 0.005f ? 0 : next;
    Q_EMIT levelChanged(m_level);
}

}  // namespace quillsong::audio

#include "microphone_check.moc"
