#pragma once
// Access to the test rigs that tests/support/with-rigs starts (Xvfb, a private
// PulseAudio server, Secret Service and AT-SPI in a private D-Bus session).
//
//   ASSERT_TRUE(requireRig(Rig::Pulse | Rig::X11));
//
// A missing rig is a failure that names the rig and says how to get it; tests never
// skip because a rig is absent.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <future>
#include <memory>

namespace quillsong::test {

enum class Rig : unsigned {
    X11 = 1u << 0,            // Xvfb with XTest and XInput 2 ($DISPLAY)
    Pulse = 1u << 1,          // private PulseAudio server ($PULSE_SERVER) with its devices
    SecretService = 1u << 2,  // gnome-keyring with an unlocked default collection
    AtSpi = 1u << 3,          // the accessibility bus (org.a11y.Bus)
    Wayland = 1u << 4,        // headless sway ($QUILLSONG_WAYLAND_DISPLAY, $SWAYSOCK) with its seat keyboard
    // a second headless sway with XWayland on ($QUILLSONG_XWAYLAND_WAYLAND_DISPLAY,
    // $QUILLSONG_XWAYLAND_SWAYSOCK; its X display $QUILLSONG_XWAYLAND_DISPLAY); no seat keyboard
    XWayland = 1u << 5,
    // headless KWin ($QUILLSONG_KWIN_WAYLAND_DISPLAY) with a fake-input keyboard
    KWin = 1u << 6,
    // headless mutter ($QUILLSONG_MUTTER_WAYLAND_DISPLAY), no X11; no keyboard of its own
    Mutter = 1u << 7,
};

constexpr Rig operator|(Rig a, Rig b) { return static_cast<Rig>(static_cast<unsigned>(a) | static_cast<unsigned>(b)); }
constexpr bool operator&(Rig a, Rig b) { return (static_cast<unsigned>(a) & static_cast<unsigned>(b)) != 0; }

// Checks that every requested rig is there and answers.
::testing::AssertionResult requireRig(Rig rigs);

// Device names on the rig's PulseAudio server.
QString speakersSinkName();  // default sink (null sink)
// The sine source (module-sine-source) delivers in blocks of about 2 s; use the pipe
// microphone where timing matters: it runs at real-time pace in ~20 ms steps and
// starts with at most ~128 ms of older silence.
QString sineSourceName();  // default source: a 440 Hz sine
// Shared rig resources (the X display's focus and clipboard, the pipe microphone) are
// used by one test process at a time: these take an exclusive lock held until the
// process ends. requireRig(Rig::X11) and pipeSourceName() take theirs themselves.
void holdRigLock(const QString& resource);
void lockDisplay();

// The Wayland rig: the compositor's socket (for WAYLAND_DISPLAY of a client), and keys
// of the seat keyboard that stays on its seat (evdev codes). requireRig(Rig::Wayland)
// takes the Wayland seat for this process alone.
QByteArray waylandDisplay();
// The sway-with-XWayland rig's compositor socket; requireRig(Rig::XWayland) takes that
// seat for this process alone.
QByteArray xwaylandWaylandDisplay();
// The KWin rig's compositor socket, and keys of its fake-input keyboard (evdev codes).
QByteArray kwinWaylandDisplay();
bool kwinKey(unsigned code, bool pressed);
// The mutter rig's compositor socket; requireRig(Rig::Mutter) takes its seat for this
// process alone.
QByteArray mutterWaylandDisplay();
// Where an X11 client reaches a compositor's XWayland: DISPLAY and XAUTHORITY.
struct XDisplayAccess {
    QString display;
    QString xauthority;
};
// The mutter rig's XWayland (empty until the rig said it is ready).
XDisplayAccess mutterX11Display();
// The KWin rig's XWayland, the one KWin started (it takes no authority); empty when
// KWin runs none.
XDisplayAccess kwinX11Display();
bool waylandKey(unsigned code, bool pressed);
// Presses the modifiers and the key, then releases all in reverse order.
bool waylandChord(const QList<unsigned>& modifiers, unsigned code);
// A copy of `program` the rig's unprivileged compositor may run: it lives in the rig's
// own folder, since the checkout may sit below a folder only its owner can enter.
// Empty when it cannot be copied.
QString compositorExecutable(const QString& program);

QString pipeSourceName();    // microphone fed by feedPipeMicrophone(); silence otherwise
QString pipeFeedSinkName();  // what is played here comes out of pipeSourceName()

// 16 kHz mono signed 16-bit little-endian samples of `text` spoken by espeak-ng.
// Empty (and `error` set) when espeak-ng or sox is missing or fails.
QByteArray speechPcm(const QString& text, QString* error = nullptr);

// Writes `pcm` (16 kHz mono s16le) as a WAV file.
::testing::AssertionResult writeWav(const QString& path, const QByteArray& pcm);

// Writes a 16 kHz mono 16-bit WAV file of `text` spoken by espeak-ng.
::testing::AssertionResult speechWav(const QString& text, const QString& path);

// Plays audio into the pipe microphone in the background, at real-time pace.
// Destroying the feed stops it and waits for its thread.
class MicrophoneFeed {
public:
    // A feed that fails at once with `error` when it is not empty.
    explicit MicrophoneFeed(QByteArray pcm, QString error = {});
    ~MicrophoneFeed();
    MicrophoneFeed(const MicrophoneFeed&) = delete;
    MicrophoneFeed& operator=(const MicrophoneFeed&) = delete;

    // Waits until all audio was played; fails with the reason when it could not be.
    ::testing::AssertionResult wait(int timeoutMs = 30000);
    // True once the feed ended (all played, stopped or failed); wait() then answers at once.
    bool finished() const;
    void stop();

private:
    std::atomic<bool> stop_{false};
    std::future<QString> done_;
};

// Speaks `text` into the pipe microphone, after `leadingSilenceMs` of silence.
// Rendering errors are reported by wait().
std::unique_ptr<MicrophoneFeed> feedPipeMicrophone(const QString& text, int leadingSilenceMs = 0);
std::unique_ptr<MicrophoneFeed> feedPipeMicrophonePcm(QByteArray pcm);

}  // namespace quillsong::test
