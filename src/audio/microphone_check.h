#pragma once
// The Linux side of "may we use the microphone": the sound server lists the source and
// a short record stream on it really delivers audio.
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <memory>

namespace quillsong::pulse {
class PulseCaptureStream;
}

namespace quillsong::audio {

struct MicrophoneCheck {
    bool ok = false;
    QString error;  // why not, for the user; empty when ok
};

// Opens a record stream on `sourceName` (the device UID) and waits until it delivers
// its first frames, at most `timeoutMs`; the stream is closed before this returns.
QCoro::Task<MicrophoneCheck> checkMicrophone(QString sourceName, int timeoutMs = 5000);

// A microphone's live level while it is shown: a record stream on the source, its
// loudest recent sample published about 20 times a second on the main thread as 0..1
// (-50 dBFS and below read 0), falling back smoothly between peaks.
class MicrophoneLevelMeter : public QObject {
    Q_OBJECT
public:
    explicit MicrophoneLevelMeter(QObject* parent = nullptr);
    ~MicrophoneLevelMeter() override;

    // Replaces a running stream; false (and `why`) when the source cannot be opened.
    bool start(const QString& sourceName, QString* why = nullptr);
    void stop();
    bool isRunning() const { return m_stream != nullptr; }
    float level() const { return m_level; }
    // The displayed level of a sample peak (linear, 0..1).
    static float displayLevel(float peak);

Q_SIGNALS:
    void levelChanged(float level);

private:
    void publish();

    std::unique_ptr<pulse::PulseCaptureStream> m_stream;
    std::shared_ptr<std::atomic<float>> m_peak = std::make_shared<std::atomic<float>>(0.0f);
    QTimer m_timer;
    float m_level = 0;
};

}  // namespace quillsong::audio
