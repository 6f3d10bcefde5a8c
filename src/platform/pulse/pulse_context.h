#pragma once
// One connection to the sound server (PulseAudio, or PipeWire's PulseAudio
// service) on a threaded main loop. Queries run synchronously on the caller's
// thread while the loop's thread serves the callbacks; the server's source and
// server events are re-emitted as Qt signals (queued to the receivers' threads).
#include <QObject>
#include <QString>

#include <pulse/pulseaudio.h>

namespace quillsong::pulse {

class PulseContext : public QObject {
    Q_OBJECT
public:
    // The process's connection; it connects on first use (to $PULSE_SERVER when set).
    static PulseContext& shared();

    ~PulseContext() override;

    // Connects, or reconnects after the server went away. Must not be called on the
    // loop's own thread. False with a reason when there is no server.
    bool ensureConnected(QString* error = nullptr);
    bool isConnected() const;

    pa_threaded_mainloop* mainloop() const { return m_loop; }
    pa_context* context() const { return m_context; }

    // Holds the loop's lock for a scope.
    class Lock {
    public:
        explicit Lock(const PulseContext& c) : m_loop(c.m_loop) { pa_threaded_mainloop_lock(m_loop); }
        ~Lock() { pa_threaded_mainloop_unlock(m_loop); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* m_loop;
    };

    // With the lock held: waits until the operation is done (or the connection
    // failed), then releases it. False for a null operation.
    bool wait(pa_operation* op) const;
    // Wakes a waiter; for use in callbacks.
    void signal() const { pa_threaded_mainloop_signal(m_loop, 0); }

Q_SIGNALS:
    // A source appeared or went away.
    void sourceListChanged();
    // A sink appeared, went away or changed (mute, volume).
    void sinkChanged();
    // The server's defaults may have changed.
    void serverChanged();
    // The connection was lost.
    void disconnected();

private:
    PulseContext();
    static void onState(pa_context* c, void* self);
    static void onEvent(pa_context* c, pa_subscription_event_type_t t, uint32_t index, void* self);
    void dropContext();

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
};

}  // namespace quillsong::pulse
