#pragma once
// A record stream on one source, delivering interleaved 32-bit float frames at
// the source's own rate and channel count on the sound server's thread.
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

struct pa_stream;

namespace quillsong::pulse {

class PulseContext;

class PulseCaptureStream {
public:
    // Called on the server thread with whole frames; must not block.
    using FrameHandler = std::function<void(const float* interleaved, std::size_t frames)>;
    // Called on the server thread once when the stream dies (source removed, server gone).
    using LossHandler = std::function<void(const QString& reason)>;

    PulseCaptureStream() = default;
    ~PulseCaptureStream();
    PulseCaptureStream(const PulseCaptureStream&) = delete;
    PulseCaptureStream& operator=(const PulseCaptureStream&) = delete;

    // Connects to the source and waits until the stream runs. The stream stays on
    // this source (it is not moved when the source goes away).
    bool start(const QString& sourceName, int sampleRate, int channels, int fragmentMs, FrameHandler onFrames,
               LossHandler onLoss, QString* error);
    // start() in two halves: begin() asks the server for the stream and returns at
    // once (the handlers may run from then on), waitUntilRunning() waits for it. What
    // the stream's owner still has to prepare is done in between, while the server
    // sets the stream up. After a failed wait the stream is gone.
    bool begin(const QString& sourceName, int sampleRate, int channels, int fragmentMs, FrameHandler onFrames,
               LossHandler onLoss, QString* error);
    bool waitUntilRunning(QString* error);
    // Runs `work` while no handler runs (under the server thread's lock); it must not
    // call into the stream.
    void withHandlersHeld(const std::function<void()>& work);
    // After stop() returns, no handler runs any more. Safe to call at any time.
    void stop();
    // Waits (at most `maxWaitMs`) until the audio the source had captured by now,
    // but which is still on its way through the server, has been delivered. A
    // recording calls it before stop() so that its last words are not cut off. It
    // wakes on each delivery, not on a clock; never call it on the server thread.
    void drain(int maxWaitMs);
    // Frames handed to the frame handler since start() (any thread).
    std::uint64_t framesDelivered() const { return m_framesDelivered.load(); }

    bool isRunning() const { return m_stream != nullptr; }
    int sampleRate() const { return m_rate; }
    int channels() const { return m_channels; }

private:
    static void onState(pa_stream* s, void* self);
    static void onRead(pa_stream* s, std::size_t bytes, void* self);
    void deliver(const char* data, std::size_t bytes);
    void dropStream();  // with the lock held

    PulseContext* m_ctx = nullptr;
    pa_stream* m_stream = nullptr;
    int m_rate = 0;
    int m_channels = 0;
    int m_fragmentMs = 10;
    bool m_ready = false;  // loss is reported only for a stream that ran
    bool m_lost = false;
    FrameHandler m_onFrames;
    LossHandler m_onLoss;
    std::atomic<std::uint64_t> m_framesDelivered{0};
    std::mutex m_deliveryLock;  // with m_delivered: wakes a drain at each delivery
    std::condition_variable m_delivered;
    std::vector<char> m_partial;  // bytes of a frame cut at a fragment boundary
};

}  // namespace quillsong::pulse
