#include "platform/pulse/pulse_capture.h"

#include "platform/pulse/pulse_context.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace quillsong::pulse {

PulseCaptureStream::~PulseCaptureStream() { stop(); }

void PulseCaptureStream::onState(pa_stream* s, void* self) {
    auto* me = static_cast<PulseCaptureStream*>(self);
    const auto state = pa_stream_get_state(s);
    if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && me->m_ready && !me->m_lost) {
        me->m_lost = true;
        if (me->m_onLoss) {
            const int err = pa_context_errno(pa_stream_get_context(s));
            me->m_onLoss(QString::fromUtf8(pa_strerror(err)));
        }
    }
    me->m_ctx->signal();
}

void PulseCaptureStream::onRead(pa_stream* s, std::size_t, void* self) {
    auto* me = static_cast<PulseCaptureStream*>(self);
    for (;;) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;  // nothing (more) queued
        if (data) me->deliver(static_cast<const char*>(data), bytes);
        // data == nullptr with bytes > 0 is a hole: nothing was recorded there.
        pa_stream_drop(s);
    }
}

void PulseCaptureStream::deliver(const char* data, std::size_t bytes) {
    const std::size_t frameBytes = sizeof(float) * std::size_t(m_channels);
    if (!m_partial.empty()) {  // complete the frame begun in the previous fragment
        const std::size_t need = std::min(frameBytes - m_partial.size(), bytes);
        m_partial.insert(m_partial.end(), data, data + need);
        data += need;
        bytes -= need;
        if (m_partial.size() < frameBytes) return;
        alignas(float) char frame[sizeof(float) * PA_CHANNELS_MAX];
        std::memcpy(frame, m_partial.data(), frameBytes);
        m_partial.clear();
        m_onFrames(reinterpret_cast<const float*>(frame), 1);
        m_framesDelivered += 1;
    }
    const std::size_t frames = bytes / frameBytes;
    if (frames > 0) {
        if (reinterpret_cast<std::uintptr_t>(data) % alignof(float) == 0) {
            m_onFrames(reinterpret_cast<const float*>(data), frames);
        } else {  // the server's blocks are aligned; copy in the unlikely case they are not
            std::vector<float> aligned(frames * std::size_t(m_channels));
            std::memcpy(aligned.data(), data, frames * frameBytes);
            m_onFrames(aligned.data(), frames);
        }
        m_framesDelivered += frames;
    }
    const std::size_t rest = bytes - frames * frameBytes;
    if (rest > 0) m_partial.assign(data + frames * frameBytes, data + bytes);
    {
        std::lock_guard lock(m_deliveryLock);  // a drain between its check and its wait still sees this
    }
    m_delivered.notify_all();
}

bool PulseCaptureStream::start(const QString& sourceName, int sampleRate, int channels, int fragmentMs,
                               FrameHandler onFrames, LossHandler onLoss, QString* error) {
    return begin(sourceName, sampleRate, channels, fragmentMs, std::move(onFrames), std::move(onLoss), error) &&
           waitUntilRunning(error);
}

bool PulseCaptureStream::begin(const QString& sourceName, int sampleRate, int channels, int fragmentMs,
                               FrameHandler onFrames, LossHandler onLoss, QString* error) {
    stop();
    auto& ctx = PulseContext::shared();
    m_ctx = &ctx;
    if (!ctx.ensureConnected(error)) return false;
    if (sampleRate <= 0 || channels <= 0 || channels > int(PA_CHANNELS_MAX)) {
        if (error) *error = QStringLiteral("unsupported source format");
        return false;
    }
    m_rate = sampleRate;
    m_channels = channels;
    m_fragmentMs = std::max(1, fragmentMs);
    m_onFrames = std::move(onFrames);
    m_onLoss = std::move(onLoss);
    m_ready = false;
    m_lost = false;
    m_partial.clear();
    m_framesDelivered = 0;
    m_partial.reserve(sizeof(float) * PA_CHANNELS_MAX);

    pa_sample_spec spec;
    spec.format = PA_SAMPLE_FLOAT32LE;
    spec.rate = uint32_t(sampleRate);
    spec.channels = uint8_t(channels);
    pa_buffer_attr attr;
    std::memset(&attr, 0xff, sizeof attr);  // server defaults for everything but the fragment
    attr.fragsize = uint32_t(pa_usec_to_bytes(pa_usec_t(fragmentMs) * 1000, &spec));

    PulseContext::Lock lock(ctx);
    m_stream = pa_stream_new(ctx.context(), "Dictation", &spec, nullptr);
    if (!m_stream) {
        if (error) *error = QString::fromUtf8(pa_strerror(pa_context_errno(ctx.context())));
        return false;
    }
    pa_stream_set_state_callback(m_stream, &PulseCaptureStream::onState, this);
    pa_stream_set_read_callback(m_stream, &PulseCaptureStream::onRead, this);
    const QByteArray device = sourceName.toUtf8();
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(m_stream, device.constData(), &attr, flags) < 0) {
        if (error) *error = QString::fromUtf8(pa_strerror(pa_context_errno(ctx.context())));
        pa_stream_disconnect(m_stream);
        dropStream();
        return false;
    }
    return true;
}

bool PulseCaptureStream::waitUntilRunning(QString* error) {
    if (!m_stream) {
        if (error) *error = QStringLiteral("the stream was not begun");
        return false;
    }
    PulseContext::Lock lock(*m_ctx);
    for (;;) {
        const auto state = pa_stream_get_state(m_stream);
        if (state == PA_STREAM_READY) {
            m_ready = true;
            return true;
        }
        if (!PA_STREAM_IS_GOOD(state)) break;
        pa_threaded_mainloop_wait(m_ctx->mainloop());
    }
    if (error) *error = QString::fromUtf8(pa_strerror(pa_context_errno(m_ctx->context())));
    dropStream();
    return false;
}

void PulseCaptureStream::withHandlersHeld(const std::function<void()>& work) {
    if (!m_ctx) return work();
    PulseContext::Lock lock(*m_ctx);
    work();
}

void PulseCaptureStream::dropStream() {
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_set_read_callback(m_stream, nullptr, nullptr);
    pa_stream_unref(m_stream);
    m_stream = nullptr;
}

void PulseCaptureStream::drain(int maxWaitMs) {
    if (!m_stream) return;
    pa_usec_t latency = 0;
    {
        PulseContext::Lock lock(*m_ctx);
        if (pa_stream_get_state(m_stream) != PA_STREAM_READY) return;
        const auto onDone = [](pa_stream*, int, void* ctx) { static_cast<PulseContext*>(ctx)->signal(); };
        if (!m_ctx->wait(pa_stream_update_timing_info(m_stream, onDone, m_ctx))) return;
        int negative = 0;
        if (pa_stream_get_latency(m_stream, &latency, &negative) < 0 || negative) return;
    }
    // Everything captured up to now is `latency` behind what was delivered: waiting
    // longer than that, and a fragment or two for the server's pace, brings nothing
    // that was heard before the stop.
    const std::uint64_t owed = std::uint64_t(latency) * std::uint64_t(m_rate) / 1000000u;
    const std::uint64_t target = m_framesDelivered.load() + owed;
    const auto slack = std::chrono::milliseconds(2 * m_fragmentMs + 5);
    const auto deadline = std::chrono::steady_clock::now() +
                          std::min<std::chrono::milliseconds>(std::chrono::milliseconds(latency / 1000) + slack,
                                                              std::chrono::milliseconds(maxWaitMs));
    // Sources that render far ahead report a large latency but send nothing more
    // for a long time: stop waiting when the stream has gone quiet for as long.
    const auto quiet = slack;
    std::unique_lock lock(m_deliveryLock);
    for (std::uint64_t seen = m_framesDelivered.load(); seen < target;) {
        const auto until = std::min(deadline, std::chrono::steady_clock::now() + quiet);
        if (!m_delivered.wait_until(lock, until, [&] { return m_framesDelivered.load() != seen; })) break;
        seen = m_framesDelivered.load();
        if (std::chrono::steady_clock::now() >= deadline) break;
    }
}

void PulseCaptureStream::stop() {
    if (!m_stream) return;
    {
        PulseContext::Lock lock(*m_ctx);
        // Handlers run only on the server thread under this lock: once they are
        // cleared here, none can follow.
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream))) pa_stream_disconnect(m_stream);
        dropStream();
    }
    m_onFrames = nullptr;
    m_onLoss = nullptr;
}

}  // namespace quillsong::pulse
