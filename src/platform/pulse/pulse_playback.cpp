/*
 * Feeds one in-memory buffer to a PulseAudio stream. play() stops the old stream, stores the
 * samples and connects a new one; from then on the loop's thread pulls data through onWrite(),
 * which asks for a drain once the buffer is used up, and onDrained() marks the end. The position
 * and stream fields are shared with those callbacks and guarded by the loop's lock, while the
 * atomic m_playing can be read without it. A finished stream stays allocated until the next
 * play(), stop() or destruction.
 */
#include "platform/pulse/pulse_playback.h"

#include "platform/pulse/pulse_context.h"

#include <algorithm>
#include <cmath>

namespace quillsong::pulse {

// The callbacks hold a raw pointer to this object, so the stream must be gone before the members
// are.
PulsePlayback::~PulsePlayback() { stop(); }

void PulsePlayback::onState(pa_stream* s, void* self) {
    auto* me = static_cast<PulsePlayback*>(self);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(s))) me->m_playing = false;
    // Wakes play() while it waits for the stream to become ready.
    me->m_ctx->signal();
}

// bytes is how much the server will take now. With 10000 bytes stored and requests of 4096, three
// calls write 4096, 4096 and 1808; the third reaches the end and starts the drain.
void PulsePlayback::onWrite(pa_stream* s, std::size_t bytes, void* self) {
    auto* me = static_cast<PulsePlayback*>(self);
    const qsizetype left = me->m_samples.size() - me->m_offset;
    const qsizetype n = std::min<qsizetype>(qsizetype(bytes), left);
    // Passing no free function makes libpulse copy the data. The offset moves only after a
    // successful write, so a failed piece is offered again.
    if (n > 0 &&
        pa_stream_write(s, me->m_samples.constData() + me->m_offset, std::size_t(n), nullptr, 0, PA_SEEK_RELATIVE) == 0)
        me->m_offset += n;
    // The server may ask for more after the end; m_draining keeps that from starting a second
    // drain.
    if (me->m_offset >= me->m_samples.size() && !me->m_draining) {
        me->m_draining = true;
        me->m_drain = pa_stream_drain(s, &PulsePlayback::onDrained, me);
        if (!me->m_drain) me->m_playing = false;
    }
}

void PulsePlayback::onDrained(pa_stream*, int, void* self) {
    auto* me = static_cast<PulsePlayback*>(self);
    me->m_playing = false;
    me->m_ctx->signal();
}

bool PulsePlayback::play(const QByteArray& samples, int sampleRate, int channels, float volume, QString* error,
                         bool waitUntilRunning) {
    // Done before the arguments are checked, so even a refused call ends the current sound.
    stop();
    if (samples.isEmpty() || sampleRate <= 0 || channels <= 0 || channels > int(PA_CHANNELS_MAX)) {
        if (error) *error = QStringLiteral("nothing to play");
        return false;
    }
    auto& ctx = PulseContext::shared();
    m_ctx = &ctx;
    if (!ctx.ensureConnected(error)) return false;
    pa_sample_spec spec;
    spec.format = PA_SAMPLE_S16LE;
    spec.rate = uint32_t(sampleRate);
    spec.channels = uint8_t(channels);
    pa_cvolume level;
    // Converts a linear factor to PulseAudio's own volume scale. A volume of 1.5 is clamped to
    // 1.0, which is full level without amplification.
    pa_cvolume_set(&level, spec.channels, pa_sw_volume_from_linear(std::clamp(double(volume), 0.0, 1.0)));

    PulseContext::Lock lock(ctx);
    m_samples = samples;
    m_offset = 0;
    m_draining = false;
    m_stream = pa_stream_new(ctx.context(), "Feedback sound", &spec, nullptr);
    if (!m_stream) {
        if (error) *error = QString::fromUtf8(pa_strerror(pa_context_errno(ctx.context())));
        return false;
    }
    // Set before connecting so that a failure reported by onState() can clear it and is not
    // overwritten afterwards.
    m_playing = true;
    pa_stream_set_state_callback(m_stream, &PulsePlayback::onState, this);
    pa_stream_set_write_callback(m_stream, &PulsePlayback::onWrite, this);
    if (pa_stream_connect_playback(m_stream, nullptr, nullptr, PA_STREAM_NOFLAGS, &level, nullptr) < 0) {
        if (error) *error = QString::fromUtf8(pa_strerror(pa_context_errno(ctx.context())));
        releaseStream();
        return false;
    }
    if (!waitUntilRunning) return true;
    for (;;) {
        const auto state = pa_stream_get_state(m_stream);
        if (state == PA_STREAM_READY) return true;
        if (!PA_STREAM_IS_GOOD(state)) break;
        // Frees the lock while asleep; otherwise the loop could not bring the stream to READY.
        pa_threaded_mainloop_wait(ctx.mainloop());
    }
    if (error) *error = QString::fromUtf8(pa_strerror(pa_context_errno(ctx.context())));
    releaseStream();
    return false;
}

void PulsePlayback::releaseStream() {
    if (m_drain) {  // its callback must not run after this
        pa_operation_cancel(m_drain);
        pa_operation_unref(m_drain);
        m_drain = nullptr;
    }
    if (!m_stream) return;
    // Detached before disconnecting, since that changes the stream's state and would call back
    // into this object.
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_set_write_callback(m_stream, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream))) pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
    m_stream = nullptr;
    m_playing = false;
}

void PulsePlayback::stop() {
    // Also protects the next line: m_ctx is null until play() has got past its argument check, but
    // is set whenever a stream exists.
    if (!m_stream) return;
    PulseContext::Lock lock(*m_ctx);
    releaseStream();
}

}  // namespace quillsong::pulse
