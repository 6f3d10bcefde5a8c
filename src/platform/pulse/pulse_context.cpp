/*
 * Runs one PulseAudio context on a threaded main loop and lets callers on other threads use it as
 * if it were synchronous. A caller takes Lock, starts an operation and sleeps in wait() or
 * ensureConnected(), which frees the lock so the loop's thread can run callbacks; those store
 * their result and call signal(). Each wake-up only means that something happened, so the sleepers
 * check their condition again. m_context is replaced after a failure, so it is read and changed
 * under the lock, and callers go through ensureConnected() before they use it.
 */
#include "platform/pulse/pulse_context.h"

#include "platform/log/log.h"

namespace quillsong::pulse {
namespace {
const Log& pulseContextLog() {
    static const Log log("PulseAudio");
    return log;
}
}  // namespace

PulseContext& PulseContext::shared() {
    // Initialising a function static is thread-safe, so threads racing for the first call get the
    // same object.
    static PulseContext* instance = new PulseContext;  // lives as long as the process
    return *instance;
}

// Only the loop starts here; m_context stays null until ensureConnected() makes one.
PulseContext::PulseContext() {
    m_loop = pa_threaded_mainloop_new();
    pa_threaded_mainloop_set_name(m_loop, "quillsong-pulse");
    pa_threaded_mainloop_start(m_loop);
}

PulseContext::~PulseContext() {
    {
        // The lock has to be released again before the loop is stopped: stopping waits for the
        // loop's thread, which needs that lock to finish.
        Lock lock(*this);
        dropContext();
    }
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
}

// Call with the lock held. The null left in m_context is what wait() and ensureConnected() test to
// see that the connection is gone.
void PulseContext::dropContext() {
    if (!m_context) return;
    // The callbacks go first, because disconnecting moves the context to TERMINATED and onState()
    // would then report our own teardown as a lost connection.
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
}

bool PulseContext::isConnected() const {
    // Taking the lock is not allowed on the loop's own thread, so this must not be called from a
    // callback.
    Lock lock(*this);
    return m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY;
}

void PulseContext::onState(pa_context* c, void* self) {
    auto* me = static_cast<PulseContext*>(self);
    const auto state = pa_context_get_state(c);
    // FAILED also covers an attempt that never became ready, so disconnected() can follow a
    // connect that did not succeed.
    if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) Q_EMIT me->disconnected();
    me->signal();
}

void PulseContext::onEvent(pa_context*, pa_subscription_event_type_t t, uint32_t, void* self) {
    auto* me = static_cast<PulseContext*>(self);
    // One value carries both what the event is about (facility) and whether it was added, changed
    // or removed (type), hence the two masks.
    const auto facility = t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const auto type = t & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SOURCE && type != PA_SUBSCRIPTION_EVENT_CHANGE)
        Q_EMIT me->sourceListChanged();  // a source's own changes (state, volume) are no list change
    else if (facility == PA_SUBSCRIPTION_EVENT_SINK) Q_EMIT me->sinkChanged();
    else if (facility == PA_SUBSCRIPTION_EVENT_SERVER) Q_EMIT me->serverChanged();
}

bool PulseContext::ensureConnected(QString* error) {
    // Waiting on the loop's thread would block the very thread that has to deliver the state
    // change.
    if (pa_threaded_mainloop_in_thread(m_loop)) {
        if (error) *error = QStringLiteral("sound server queried from its own thread");
        return false;
    }
    Lock lock(*this);
    if (m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY) return true;
    // Callers on several threads (the main thread, a capture starting on a worker) may
    // meet here: a connection another one is still making is waited for, not replaced.
    const bool connecting = m_context && PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context));
    if (!connecting) {
        dropContext();
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Quillsong");
        pa_context_set_state_callback(m_context, &PulseContext::onState, this);
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            // The reason is stored in the context, so it is read before dropContext() releases it.
            const QString why = QString::fromUtf8(pa_strerror(pa_context_errno(m_context)));
            dropContext();
            if (error) *error = why;
            pulseContextLog().error(QStringLiteral("Cannot connect to the sound server: %1").arg(why));
            return false;
        }
    }
    for (;;) {
        if (!m_context) {  // the other caller's connection failed and was dropped
            if (error) *error = QStringLiteral("the connection to the sound server failed");
            return false;
        }
        const auto state = pa_context_get_state(m_context);
        if (state == PA_CONTEXT_READY) break;
        if (!PA_CONTEXT_IS_GOOD(state)) {
            const QString why = QString::fromUtf8(pa_strerror(pa_context_errno(m_context)));
            dropContext();
            if (error) *error = why;
            pulseContextLog().error(QStringLiteral("Cannot connect to the sound server: %1").arg(why));
            return false;
        }
        // Sleeping releases the lock, so another caller may drop the context meanwhile; that is
        // why the loop starts with a null test.
        pa_threaded_mainloop_wait(m_loop);
    }
    if (connecting) return true;  // the caller that made the connection subscribes
    pa_context_set_subscribe_callback(m_context, &PulseContext::onEvent, this);
    const auto mask =
        pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER);
    // Nobody waits for the reply: releasing our reference does not withdraw the request.
    if (pa_operation* op = pa_context_subscribe(m_context, mask, nullptr, nullptr)) pa_operation_unref(op);
    return true;
}

// Takes over the caller's reference to op on every path. True means that the server replied, not
// that it agreed; setSinkMuted() therefore looks at its own flag too.
bool PulseContext::wait(pa_operation* op) const {
    if (!op) return false;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
        if (!m_context || !PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context))) {
            // The callback holds a pointer to a query on the caller's stack. Cancelling ensures it
            // cannot run once the caller has returned.
            pa_operation_cancel(op);
            break;
        }
        pa_threaded_mainloop_wait(m_loop);
    }
    const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
    pa_operation_unref(op);
    return done;
}

}  // namespace quillsong::pulse
