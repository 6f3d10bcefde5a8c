// Input latencies on the rigs (run under tests/support/with-rigs, xcb platform):
//
// PasteToCtrlVSent: the paste of a dictated text without its fixed delays. Timed is the
//   clipboard side of CursorPaster::pasteAtCursor (saving the clipboard, writing the
//   text with ClipboardManager::writeText) plus, once the paste delay has run out, the
//   moment Qt delivers that timer up to the return of the XSync that flushes the
//   XTest Ctrl+V to the server. The wait of the paste delay itself is left out.
//   Arg 0: the clipboard is ours already; 1: another client owns it, so saving it for
//   the restore reads its formats over the X server.
//
// KeyPressToFirstChunk: a hotkey key-down (HotkeyManager::processKeyPress, as the X11
//   monitor calls it) through the toggle to Recorder::startRecording, up to the first
//   PCM chunk the recorder hands out, on a warm sound-server connection (a recording
//   made and stopped before). The toggle starts the recorder alone: no overlay, no
//   model. Arg 0: the rig's pipe microphone, 1: its sine microphone.
#include "audio/audio_device_manager.h"
#include "audio/audio_services.h"
#include "audio/recorder.h"
#include "input/cursor_paster.h"
#include "input/dictation_control.h"
#include "input/hotkey_manager.h"
#include "input/keyboard_shortcuts.h"
#include "platform/defaults/user_defaults.h"
#include "platform/pulse/pulse_devices.h"

#include <benchmark/benchmark.h>

#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QClipboard>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/Xatom.h>
#include <dlfcn.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

using namespace quillsong;
using Clock = std::chrono::steady_clock;

namespace {
// Seen through the wrappers below: XTest events queued since arming, and when the
// XSync after them came back.
std::atomic<bool> g_armed{false};
std::atomic<int> g_fakeEvents{0};
std::optional<Clock::time_point> g_flushedAt;
}  // namespace

// Our code calls these from libXtst/libX11; the executable's definitions come first,
// record what happened and pass on to the libraries'.
extern "C" int XTestFakeKeyEvent(Display* display, unsigned int keycode, Bool isPress, unsigned long delay) {
    using Fn = int (*)(Display*, unsigned int, Bool, unsigned long);
    static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "XTestFakeKeyEvent"));
    if (g_armed) ++g_fakeEvents;
    return real(display, keycode, isPress, delay);
}

extern "C" int XSync(Display* display, Bool discard) {
    using Fn = int (*)(Display*, Bool);
    static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "XSync"));
    const int result = real(display, discard);
    if (g_armed && g_fakeEvents > 0 && !g_flushedAt) g_flushedAt = Clock::now();
    return result;
}

namespace {

constexpr const char* kUserText = "what the user had copied";

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The median of one run's iteration times, in microseconds.
double medianMicros(std::vector<double> times) {
    if (times.empty()) return 0.0;
    std::nth_element(times.begin(), times.begin() + std::ptrdiff_t(times.size() / 2), times.end());
    return times[times.size() / 2] * 1e6;
}

// Notes when the first timer event is delivered after the paste delay has run out.
class TimerWatch : public QObject {
public:
    std::optional<Clock::time_point> scheduledAt;
    std::optional<Clock::time_point> firedAt;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Timer && scheduledAt && !firedAt &&
            Clock::now() - *scheduledAt >= std::chrono::milliseconds(45))
            firedAt = Clock::now();
        return false;
    }
};

// A plain X window of a connection of its own that takes the keyboard focus: the
// target of the paste (its key events are read and dropped).
class FocusWindow {
public:
    FocusWindow() {
        m_display = XOpenDisplay(nullptr);
        if (!m_display) return;
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 200, 100, 0, 0, 0);
        XSelectInput(m_display, m_window, KeyPressMask | KeyReleaseMask);
        XMapWindow(m_display, m_window);
        XSync(m_display, False);
        XSetInputFocus(m_display, m_window, RevertToParent, CurrentTime);
        XSync(m_display, False);
    }
    ~FocusWindow() {
        if (m_display) XCloseDisplay(m_display);
    }
    bool hasFocus() const {
        if (!m_display) return false;
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(m_display, &focus, &revert);
        return focus == m_window;
    }
    // Reads the queued events; how many were key presses.
    int drain() {
        int presses = 0;
        while (m_display && XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == KeyPress) ++presses;
        }
        return presses;
    }

private:
    Display* m_display = nullptr;
    Window m_window = 0;
};

// Another client owning the clipboard with a text, as the user's browser or editor
// would: answers TARGETS and UTF8_STRING from a thread and connection of its own.
class ClipboardOwner {
public:
    explicit ClipboardOwner(const QByteArray& text) : m_text(text) {
        m_display = XOpenDisplay(nullptr);
        if (!m_display) return;
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
        m_clipboard = XInternAtom(m_display, "CLIPBOARD", False);
        m_targets = XInternAtom(m_display, "TARGETS", False);
        m_utf8 = XInternAtom(m_display, "UTF8_STRING", False);
        XSync(m_display, False);
        m_thread = std::thread([this] { serve(); });
    }
    ~ClipboardOwner() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        if (m_display) XCloseDisplay(m_display);
    }
    bool isValid() const { return m_display != nullptr; }
    // Takes the clipboard; true once the server has made this client its owner.
    bool claim() {
        m_owned = false;
        m_claim = true;
        return spinUntilOwned();
    }

private:
    bool spinUntilOwned() {
        for (int i = 0; i < 2000 && !m_owned; ++i) std::this_thread::sleep_for(std::chrono::microseconds(500));
        return m_owned;
    }
    void serve() {
        const int fd = ConnectionNumber(m_display);
        while (!m_stop) {
            if (m_claim.exchange(false)) {
                XSetSelectionOwner(m_display, m_clipboard, m_window, CurrentTime);
                XSync(m_display, False);
                m_owned = XGetSelectionOwner(m_display, m_clipboard) == m_window;
            }
            while (XPending(m_display)) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (event.type == SelectionRequest) answer(event.xselectionrequest);
            }
            pollfd pfd{fd, POLLIN, 0};
            poll(&pfd, 1, 1);
        }
    }
    void answer(const XSelectionRequestEvent& request) {
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.time = request.time;
        reply.property = request.property ? request.property : request.target;
        if (request.target == m_targets) {
            const Atom targets[] = {m_targets, m_utf8};
            XChangeProperty(m_display, request.requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(targets), 2);
        } else if (request.target == m_utf8) {
            XChangeProperty(m_display, request.requestor, reply.property, m_utf8, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(m_text.constData()), int(m_text.size()));
        } else {
            reply.property = None;
        }
        XSendEvent(m_display, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
        XFlush(m_display);
    }

    QByteArray m_text;
    Display* m_display = nullptr;
    Window m_window = 0;
    Atom m_clipboard = 0, m_targets = 0, m_utf8 = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_claim{false};
    std::atomic<bool> m_owned{false};
    std::thread m_thread;
};

template <typename Done>
bool spinUntil(Done done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

void PasteToCtrlVSent(benchmark::State& state) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return state.SkipWithError("needs the xcb platform on the X11 rig (run under tests/support/with-rigs)");
    FocusWindow target;
    if (!target.hasFocus()) return state.SkipWithError("the target window did not get the keyboard focus");
    UserDefaults::standard().set(QStringLiteral("copyToClipboard"), false);
    UserDefaults::standard().set(QStringLiteral("clipboardRestoreDelay"), 0.25);
    // Arg 1: the user's clipboard belongs to another client and is read back first.
    std::optional<ClipboardOwner> owner;
    if (state.range(0) == 1) {
        owner.emplace(QByteArray(kUserText));
        if (!owner->isValid()) return state.SkipWithError("no second X connection for the clipboard owner");
    }
    TimerWatch watch;
    qApp->installEventFilter(&watch);
    std::vector<double> times;
    double clipboardTotal = 0.0;
    double keysTotal = 0.0;
    const QString text = QStringLiteral("The quick brown fox jumps over the lazy dog, dictated.");
    for (auto _ : state) {
        if (owner) {
            if (!owner->claim()) return state.SkipWithError("the other client did not get the clipboard");
            spinUntil([] { return false; }, 20);  // Qt hears of the new owner (untimed)
        }
        watch.scheduledAt.reset();
        watch.firedAt.reset();
        g_flushedAt.reset();
        g_fakeEvents = 0;
        g_armed = true;
        const auto start = Clock::now();
        CursorPaster::pasteAtCursor(text);
        const auto written = Clock::now();
        watch.scheduledAt = written;
        const bool sent = spinUntil([] { return g_flushedAt.has_value(); }, 2000);
        g_armed = false;
        if (!sent || !watch.firedAt) return state.SkipWithError("the Ctrl+V was not sent");
        const double clipboard = seconds(written - start);
        const double keys = seconds(*g_flushedAt - *watch.firedAt);
        clipboardTotal += clipboard;
        keysTotal += keys;
        state.SetIterationTime(clipboard + keys);
        times.push_back(clipboard + keys);
        // Untimed: the clipboard comes back before the next paste.
        spinUntil([] { return !CursorPaster::isRestorePending(); }, 3000);
        if (target.drain() == 0) return state.SkipWithError("the target window got no key press");
        if (owner && QGuiApplication::clipboard()->text() != QLatin1String(kUserText))
            return state.SkipWithError("the other client's clipboard did not come back");
    }
    qApp->removeEventFilter(&watch);
    const double n = double(state.iterations());
    state.counters["clipboard_us"] = clipboardTotal / n * 1e6;
    state.counters["keys_us"] = keysTotal / n * 1e6;
    state.counters["p50_us"] = medianMicros(times);
}
BENCHMARK(PasteToCtrlVSent)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);

audio::AudioDeviceID benchMicrophone(int which) {
    const QString name = which == 0
                             ? qEnvironmentVariable("QUILLSONG_PIPE_SOURCE_NAME", QStringLiteral("quillsong_pipe_mic"))
                             : qEnvironmentVariable("QUILLSONG_SINE_SOURCE_NAME", QStringLiteral("quillsong_sine_mic"));
    return pulse::PulseDevices::idForName(name);
}

// The dictation controller as the hotkey manager sees it, reduced to the recorder:
// a toggle starts a recording into `path` or stops the one running.
class RecorderToggle : public DictationControl {
public:
    RecorderToggle(audio::Recorder& recorder, QString path) : m_recorder(recorder), m_path(std::move(path)) {}
    RecordingState recordingState() const override {
        return m_recorder.isRecording() ? RecordingState::recording : RecordingState::idle;
    }
    bool isMiniRecorderVisible() const override { return m_recorder.isRecording(); }
    void handleToggleMiniRecorder() override {
        if (m_recorder.isRecording()) return m_recorder.stopRecording();
        m_start.emplace(m_recorder.startRecording(m_path));
    }
    void toggleMiniRecorder(std::optional<QUuid>) override { handleToggleMiniRecorder(); }
    void cancelRecording() override { m_recorder.stopRecording(); }
    EnhancementControl* enhancementService() const override { return nullptr; }

private:
    audio::Recorder& m_recorder;
    QString m_path;
    std::optional<QCoro::Task<std::optional<audio::RecorderError>>> m_start;
};

// One hands-free recording made with the hotkey: a tap starts it, the next tap stops
// it. The time from the first key-down to the first chunk (nullopt when none came).
std::optional<double> recordToFirstChunk(HotkeyManager& hotkeys, audio::Recorder& recorder) {
    std::atomic<bool> got{false};
    Clock::time_point firstAt;
    recorder.setOnAudioChunk([&](const QByteArray&) {
        if (!got.load(std::memory_order_acquire)) {
            firstAt = Clock::now();
            got.store(true, std::memory_order_release);
        }
    });
    const auto start = Clock::now();
    const double pressedAt = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
    hotkeys.processKeyPress(true, pressedAt);
    const bool started = recorder.isRecording();
    const bool arrived = started && spinUntil([&] { return got.load(std::memory_order_acquire); }, 3000);
    hotkeys.processKeyPress(false, pressedAt + 0.1);  // a tap: hands-free
    hotkeys.processKeyPress(true, pressedAt + 0.2);   // the next tap stops
    hotkeys.processKeyPress(false, pressedAt + 0.3);
    if (recorder.isRecording()) recorder.stopRecording();
    if (!arrived) return std::nullopt;
    return seconds(firstAt - start);
}

void KeyPressToFirstChunk(benchmark::State& state) {
    const audio::AudioDeviceID mic = benchMicrophone(int(state.range(0)));
    if (mic == 0) return state.SkipWithError("no rig microphone (run under tests/support/with-rigs)");
    audio::AudioServices audioServices(UserDefaults::standard());
    auto& devices = audioServices.devices();
    if (!spinUntil([&] { return devices.isDeviceAvailable(mic); }, 3000))
        return state.SkipWithError("the device manager does not list the rig microphone");
    devices.selectInputMode(audio::AudioInputMode::custom);
    devices.selectDevice(mic);
    if (!spinUntil([&] { return devices.selectedDeviceID() == mic; }, 1000))
        return state.SkipWithError("the rig microphone could not be selected");
    UserDefaults::standard().set(QStringLiteral("isSoundFeedbackEnabled"), false);
    QTemporaryDir dir;
    audio::Recorder recorder(audioServices, UserDefaults::standard());
    RecorderToggle dictation(recorder, dir.filePath(QStringLiteral("bench.wav")));
    KeyboardShortcuts shortcuts(UserDefaults::standard(), nullptr);
    HotkeyEnvironment env;
    env.defaults = &UserDefaults::standard();
    env.shortcuts = &shortcuts;
    HotkeyManager hotkeys(dictation, env);
    spinUntil([] { return false; }, 150);  // past the manager's first setup
    // Warm: the connection and the device are up before the first timed start.
    if (!recordToFirstChunk(hotkeys, recorder)) return state.SkipWithError("the warm-up recording got no audio");
    spinUntil([] { return false; }, 100);
    std::vector<double> times;
    for (auto _ : state) {
        const auto latency = recordToFirstChunk(hotkeys, recorder);
        if (!latency) return state.SkipWithError("a recording got no audio");
        state.SetIterationTime(*latency);
        times.push_back(*latency);
        spinUntil([] { return false; }, 50);  // untimed: the stop settles
    }
    state.counters["p50_us"] = medianMicros(times);
}
BENCHMARK(KeyPressToFirstChunk)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_LOGGING_RULES", "com.quellstone.quillsongmac.*=false");
    QTemporaryDir home;
    for (const char* variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"})
        qputenv(variable, (home.path() + QLatin1Char('/') + QLatin1String(variable)).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
