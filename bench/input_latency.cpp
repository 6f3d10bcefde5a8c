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
//
// KeyDownToOverlayFrame: a hotkey key-down through the real controller, wired as the
//   application wires it (HotkeyManager with its recorder-only shortcuts, the control
//   adapter, DictationController with the mini and notch overlays, a local model
//   selected, sound feedback on), up to the overlay's first frame: the end of the
//   event-loop pass that painted the mini recorder (its paint and flush to the X
//   server). Also reported: to the start of that paint. The mode selection runs as in
//   the application (ActiveWindowService on the rig's X server and desktop files, a
//   default mode in the store, so a mode is applied at every start). The dictation is
//   cancelled, untimed, before the next key-down. A component figure: the whole path,
//   from the recorder command to the overlay's damage at the X server, is
//   bench_recording_start's.
//
// EngineTextToCtrlV: a dictation's pipeline from the moment the engine hands over its
//   text (200 word-replacement rules in the store, read once as the controller keeps
//   them; formatting on) through DictationController::transcribeAudio, the text steps,
//   the save, the dismissal and the real CursorPaster up to the XSync after the XTest
//   Ctrl+V. Two fixed waits are part of that road: 0.05 s before the paste (the
//   recorder goes first) and the paste delay of 0.05 s; `beyond_waits_us` is the rest,
//   the work the user waits for (target 5 ms quiet, 20 ms loaded). Args: the clipboard
//   owner as PasteToCtrlVSent's arg; then the load: 0 quiet, 1 one busy process per
//   processor this benchmark may run on, started by the benchmark itself.
#include "audio/audio_device_manager.h"
#include "audio/audio_services.h"
#include "audio/recorder.h"
#include "cloud/custom_model_manager.h"
#include "dictation/dictation_control_adapter.h"
#include "dictation/dictation_controller.h"
#include "dictation/model_sources.h"
#include "dictation/transcription_service_registry.h"
#include "engines/local_model_library.h"
#include "engines/model_file_verifier.h"
#include "engines/vad_model_manager.h"
#include "input/cursor_paster.h"
#include "input/dictation_control.h"
#include "input/hotkey_manager.h"
#include "input/keyboard_shortcuts.h"
#include "audio/wav_file.h"
#include "model/catalog/predefined_models.h"
#include "model/credentials/api_key_manager.h"
#include "model/credentials/keychain_service.h"
#include "model/credentials/shell_environment_reader.h"
#include "model/store/data_store.h"
#include "platform/defaults/user_defaults.h"
#include "platform/paths/app_paths.h"
#include "platform/pulse/pulse_devices.h"
#include "power_mode/active_window_service.h"
#include "power_mode/browser_url_service.h"
#include "power_mode/power_mode_manager.h"
#include "power_mode/power_mode_session_manager.h"
#include "recorder/dictation_recorder_controller.h"
#include "recorder/mini_recorder.h"
#include "shared/cpu_load.h"

#include <benchmark/benchmark.h>

#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QTemporaryDir>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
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
// The event loop a benchmark waits in for the Ctrl+V (waitForPaste), ended by that XSync.
QEventLoop* g_pasteWait = nullptr;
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
    if (g_armed && g_fakeEvents > 0 && !g_flushedAt) {
        g_flushedAt = Clock::now();
        if (g_pasteWait) g_pasteWait->quit();
    }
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
// target of the paste (its key events are read and dropped). Like every application
// window it names its class (WM_CLASS), which the paste reads to choose its chord.
class FocusWindow {
public:
    FocusWindow() {
        m_display = XOpenDisplay(nullptr);
        if (!m_display) return;
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 200, 100, 0, 0, 0);
        char name[] = "bench-target";
        char className[] = "BenchTarget";
        XClassHint hint{name, className};
        XSetClassHint(m_display, m_window, &hint);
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

// Waits for the Ctrl+V in the event loop, asleep between events as the application's
// loop is (a loop that spins would compete with the load for the processor and make
// the application look slower than it is).
bool waitForPaste(int timeoutMs) {
    if (g_flushedAt) return true;
    QEventLoop loop;
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    g_pasteWait = &loop;
    loop.exec();
    g_pasteWait = nullptr;
    return g_flushedAt.has_value();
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
        CursorPaster::pasteAtCursor(text, UserDefaults::standard());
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
        spinUntil([] { return !CursorPaster::isRestorePending(UserDefaults::standard()); }, 3000);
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
        if (m_recorder.isRecording()) {
            m_recorder.stopRecording();
            return;
        }
        m_start.emplace(m_recorder.startRecording(m_path));
    }
    void handleHeldKeyReleased() override {
        if (m_recorder.isRecording()) m_recorder.stopRecording();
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

// Notes the first paint of the mini recorder's view after arming, and the end of the
// event-loop pass that made it.
class FrameWatch : public QObject {
public:
    bool armed = false;
    std::optional<Clock::time_point> paintedAt;
    bool eventFilter(QObject* object, QEvent* event) override {
        if (armed && !paintedAt && event->type() == QEvent::Paint &&
            object->objectName() == QLatin1String("miniRecorderView"))
            paintedAt = Clock::now();
        return false;
    }
};

// The controller and what the application puts around it, on the settings, store and
// models folder of this run.
struct WiredController {
    UserDefaults& defaults = UserDefaults::standard();
    std::unique_ptr<DataStore> store = DataStore::open(AppPaths::storeFile());
    APIKeyManager keys{KeychainService::shared(), defaults, ShellEnvironmentReader::shared()};
    CustomModelManager customModels{defaults, {}};
    PowerModeManager powerModes{defaults};
    LocalModelLibrary models{defaults, model_sources::selectionSources(customModels, powerModes)};
    audio::AudioServices audio{defaults};
    DictationController controller{{defaults, keys, audio, models}, store.get()};
    DictationRecorderController overlayController{controller, powerModes};
    RecorderOverlayManagers overlays = installRecorderOverlays(controller, &overlayController);
    PowerModeSessionManager powerModeSession{defaults};
    BrowserURLService browserURLs;
    ActiveWindowService activeWindow{powerModes, powerModeSession, browserURLs};
    DictationControlAdapter control{controller};
    KeyboardShortcuts shortcuts{defaults, nullptr};
    std::unique_ptr<HotkeyManager> hotkeys;

    WiredController() {
        powerModeSession.configure(&controller, nullptr);
        controller.setPowerMode(&activeWindow);
        HotkeyEnvironment env;
        env.defaults = &defaults;
        env.shortcuts = &shortcuts;
        hotkeys = std::make_unique<HotkeyManager>(control, env);
    }
    bool settled() const {
        return controller.recordingState() == RecordingState::idle && !controller.isStarting() &&
               !controller.isMiniRecorderVisible() && !models.isModelLoading() && !overlays.mini->isVisible();
    }
    bool select(const QString& name) {
        for (const TranscriptionModel& m : models.allAvailableModels())
            if (m.name() == name) models.setDefaultTranscriptionModel(m);
        return models.currentTranscriptionModel() && models.currentTranscriptionModel()->name() == name;
    }
};

void KeyDownToOverlayFrame(benchmark::State& state) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return state.SkipWithError("needs the xcb platform on the X11 rig (run under tests/support/with-rigs)");
    UserDefaults& defaults = UserDefaults::standard();
    defaults.set(QStringLiteral("isSoundFeedbackEnabled"), true);
    defaults.set(QStringLiteral("RecorderType"), QStringLiteral("mini"));
    const QDir models(AppPaths::whisperModelsDir());
    QDir().mkpath(models.path());
    QFile::copy(QStringLiteral(QUILLSONG_BENCH_MODELS_DIR "/ggml-tiny.bin"), models.filePath("ggml-tiny.bin"));
    QFile::copy(QStringLiteral(QUILLSONG_TEST_MODELS_DIR "/ggml-silero-test.bin"),
                models.filePath(VADModelManager::modelFileName()));
    WiredController wired;
    if (!wired.select(QStringLiteral("ggml-tiny"))) return state.SkipWithError("the benchmark model is not listed");
    if (wired.powerModes.configurations().isEmpty()) {
        PowerModeConfig writing;
        writing.id = QUuid::createUuid();
        writing.name = QStringLiteral("Writing");
        writing.isDefault = true;
        writing.selectedLanguage = QStringLiteral("en");
        wired.powerModes.addConfiguration(writing);
    }
    const audio::AudioDeviceID mic = benchMicrophone(1);
    if (mic == 0) return state.SkipWithError("no rig microphone (run under tests/support/with-rigs)");
    auto& devices = wired.audio.devices();
    if (!spinUntil([&] { return devices.isDeviceAvailable(mic); }, 30000))
        return state.SkipWithError("the device manager does not list the rig microphone");
    devices.selectInputMode(audio::AudioInputMode::custom);
    devices.selectDevice(mic);
    spinUntil([] { return false; }, 200);  // past the hotkey manager's first setup
    FrameWatch watch;
    qApp->installEventFilter(&watch);
    std::vector<double> frames;
    double paintTotal = 0;
    for (auto _ : state) {
        const double pressedAt = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
        watch.paintedAt.reset();
        watch.armed = true;
        const auto start = Clock::now();
        wired.hotkeys->processKeyPress(true, pressedAt);
        const bool painted = spinUntil([&] { return watch.paintedAt.has_value(); }, 30000);
        const auto frameAt = Clock::now();
        watch.armed = false;
        wired.hotkeys->processKeyPress(false, pressedAt + 0.05);  // a tap: hands-free
        if (!painted) return state.SkipWithError("the overlay was not painted");
        state.SetIterationTime(seconds(frameAt - start));
        frames.push_back(seconds(frameAt - start));
        paintTotal += seconds(*watch.paintedAt - start);
        // Untimed: the dictation is cancelled and everything settles before the next key-down.
        spinUntil([&] { return wired.controller.recordingState() == RecordingState::recording; }, 30000);
        QCoro::waitFor(wired.controller.cancelRecording());
        if (!spinUntil([&] { return wired.settled(); }, 60000))
            return state.SkipWithError("the recorder did not settle");
        spinUntil([] { return false; }, 100);
    }
    qApp->removeEventFilter(&watch);
    const double n = double(state.iterations());
    state.counters["paint_start_us"] = paintTotal / n * 1e6;
    state.counters["p50_us"] = medianMicros(frames);
}
BENCHMARK(KeyDownToOverlayFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// A dictation of about 200 words, some of them replaced by the rules.
QString dictatedText() {
    const QString sentence = QStringLiteral(
        "So the meeting tomorrow should cover the budget, teh quarterly numbers and the kubernetes rollout; "
        "please push the fix to github when the build is green. ");
    QString text;
    for (int i = 0; i < 7; ++i) text += sentence;
    return text.trimmed();
}

// Hands the text over at once and notes when it did.
struct HandOverEngine : TranscriptionService {
    static inline std::optional<Clock::time_point> handedAt;
    QCoro::Task<QString> transcribe(QString, TranscriptionModel, CancellationToken) override {
        handedAt = Clock::now();
        co_return dictatedText();
    }
};

void EngineTextToCtrlV(benchmark::State& state) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return state.SkipWithError("needs the xcb platform on the X11 rig (run under tests/support/with-rigs)");
    FocusWindow target;
    if (!target.hasFocus()) return state.SkipWithError("the target window did not get the keyboard focus");
    UserDefaults& defaults = UserDefaults::standard();
    defaults.set(QStringLiteral("copyToClipboard"), false);
    defaults.set(QStringLiteral("clipboardRestoreDelay"), 0.25);
    defaults.set(QStringLiteral("IsTextFormattingEnabled"), true);
    defaults.set(QStringLiteral("isSoundFeedbackEnabled"), true);
    std::optional<ClipboardOwner> owner;
    if (state.range(0) == 1) {
        owner.emplace(QByteArray(kUserText));
        if (!owner->isValid()) return state.SkipWithError("no second X connection for the clipboard owner");
    }
    TranscriptionServiceRegistry::setCloudServiceFactory([] { return std::make_unique<HandOverEngine>(); });
    WiredController wired;
    for (int i = 0; i < 200; ++i) {
        WordReplacement rule;
        rule.originalText = i == 0 ? QStringLiteral("teh") : QStringLiteral("spelling%1, variant%1").arg(i);
        rule.replacementText = i == 0 ? QStringLiteral("the") : QStringLiteral("Word%1").arg(i);
        (void)wired.store->insert(rule);
    }
    for (const TranscriptionModel& m : PredefinedModels::models())
        if (m.provider() == ModelProvider::groq) wired.models.setDefaultTranscriptionModel(m);
    // One second of silence as the recording.
    const QString file = QStringLiteral("bench.wav");
    QDir().mkpath(wired.controller.recordingsDirectory());
    audio::WavWriter wav;
    wav.open(QDir(wired.controller.recordingsDirectory()).filePath(file));
    const QByteArray silence(32000, '\0');
    wav.append(silence.constData(), silence.size());
    wav.close();
    std::optional<bench::CpuLoad> load;
    if (state.range(1) == 1) {
        load.emplace(bench::usableProcessors());
        spinUntil([] { return false; }, 1000);  // the load reaches the run queue (untimed)
    }
    std::vector<double> beyond;
    double totalSum = 0;
    constexpr double kFixedWaits = 0.1;
    for (auto _ : state) {
        if (owner) {
            if (!owner->claim()) return state.SkipWithError("the other client did not get the clipboard");
            spinUntil([] { return false; }, 20);  // Qt hears of the new owner (untimed)
        }
        Transcription entry;
        entry.audioFileName = file;
        entry.transcriptionStatus = TranscriptionStatus::pending;
        (void)wired.store->insert(entry);
        HandOverEngine::handedAt.reset();
        g_flushedAt.reset();
        g_fakeEvents = 0;
        g_armed = true;
        QCoro::waitFor(wired.controller.transcribeAudio(entry));
        const bool sent = waitForPaste(30000);
        g_armed = false;
        if (!HandOverEngine::handedAt) return state.SkipWithError("the engine was not asked");
        if (!sent) return state.SkipWithError("the Ctrl+V was not sent");
        const double total = seconds(*g_flushedAt - *HandOverEngine::handedAt);
        state.SetIterationTime(total);
        totalSum += total;
        beyond.push_back(total - kFixedWaits);
        // Untimed: the clipboard comes back and the recorder settles before the next run.
        spinUntil([] { return !CursorPaster::isRestorePending(UserDefaults::standard()); }, 30000);
        if (target.drain() == 0) return state.SkipWithError("the target window got no key press");
        spinUntil([&] { return wired.controller.recordingState() == RecordingState::idle; }, 30000);
    }
    TranscriptionServiceRegistry::setCloudServiceFactory({});
    const double n = double(state.iterations());
    state.counters["total_us"] = totalSum / n * 1e6;
    state.counters["beyond_waits_us"] = medianMicros(beyond);
}
BENCHMARK(EngineTextToCtrlV)
    ->ArgNames({"owner", "load"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    // This program is also the model files' probe child.
    if (argc > 1 && QString::fromLocal8Bit(argv[1]) == ModelFileVerifier::probeArgument())
        return ModelFileVerifier::runProbe(argc, argv);
    qputenv("QT_LOGGING_RULES", "com.quellstone.quillsongmac.*=false");
    QTemporaryDir home;
    for (const char* variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        qputenv(variable, (home.path() + QLatin1Char('/') + QLatin1String(variable)).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
