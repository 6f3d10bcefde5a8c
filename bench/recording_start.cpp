// The recording start as the user waits for it, on the real application process (run
// under tests/support/with-rigs: Xvfb, the sound server and the session bus of the
// rigs). The app runs as a user past onboarding with a local model selected (the
// benchmark tiny model), the mini recorder, sound feedback on and a default Power Mode,
// so the mode selection runs at every start. Timed from just before the press:
//
//   frame_ms:  up to the X server's first damage inside the overlay window, seen by an
//              X connection of the benchmark's own (damage of the root window, raw
//              rectangles, matched against every top-level window mapped since the
//              press);
//   audio_ms:  up to the first audio block written to the recording (the new WAV in the
//              recordings folder growing beyond its 44-byte header, seen by inotify).
//
// Arg 0, the press: 0 the D-Bus call PressRecorderAt of the running instance, made
//   from this process; 1 the command a compositor binding runs, `quillsong
//   --recorder-press` (its own start included).
// Arg 1: busy loops this process runs beside the app on the same processors (0 quiet,
//   2 busy; run the benchmark under `taskset -c 0-1` to keep both on two cores).
// The press is released as a tap (hands-free) and the dictation dismissed, untimed,
// before the next press. Targets: frame <= 30 ms quiet, <= 50 ms busy; audio <= 30 ms.
#include "power_mode/power_mode_config.h"
#include "power_mode/power_mode_manager.h"
#include "platform/intents/running_instance.h"
#include "shared/app_process.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QRect>
#include <QSize>
#include <QThread>
#include <QUuid>

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using namespace quillsong;
using Clock = std::chrono::steady_clock;

namespace {

double monotonicSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Watches, from a thread and X connection of its own, for the first damage inside a
// top-level window mapped since arm(), and for the first audio written to a WAV file
// created in the recordings folder since arm().
class StartWatch {
public:
    explicit StartWatch(const QString& recordingsDir) : m_dir(QFile::encodeName(recordingsDir)) {
        m_display = XOpenDisplay(nullptr);
        int error = 0;
        if (!m_display || !XDamageQueryExtension(m_display, &m_damageEvent, &error)) return;
        m_root = DefaultRootWindow(m_display);
        XSelectInput(m_display, m_root, SubstructureNotifyMask);
        m_damage = XDamageCreate(m_display, m_root, XDamageReportRawRectangles);
        XSync(m_display, False);
        m_inotify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (m_inotify < 0 || inotify_add_watch(m_inotify, m_dir.constData(), IN_CREATE | IN_MODIFY) < 0) return;
        m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        m_valid = m_wake >= 0;
        if (m_valid) m_thread = std::thread([this] { run(); });
    }
    ~StartWatch() {
        if (m_thread.joinable()) {
            m_stop = true;
            const uint64_t one = 1;
            (void)!::write(m_wake, &one, sizeof one);
            m_thread.join();
        }
        if (m_damage) XDamageDestroy(m_display, m_damage);
        if (m_display) XCloseDisplay(m_display);
        if (m_inotify >= 0) ::close(m_inotify);
        if (m_wake >= 0) ::close(m_wake);
    }
    bool isValid() const { return m_valid; }

    void arm() {
        std::lock_guard lock(m_mutex);
        m_mapped.clear();
        m_frameAt.reset();
        m_audioAt.reset();
        m_recording.clear();
        m_armed = true;
    }
    // Waits for both moments; false when one did not come within the bound.
    bool waitForBoth(int timeoutMs) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [this] { return m_frameAt && m_audioAt; });
    }
    // Waits until no window mapped since arm() is mapped any more.
    bool waitForUnmapped(int timeoutMs) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] {
            return std::none_of(m_mapped.begin(), m_mapped.end(), [](const Mapped& m) { return m.shown; });
        });
    }
    bool hasFrame() {
        std::lock_guard lock(m_mutex);
        return m_frameAt.has_value();
    }
    Clock::time_point frameAt() const { return *m_frameAt; }
    Clock::time_point audioAt() const { return *m_audioAt; }
    QSize frameWindowSize() const { return m_frameSize; }

private:
    struct Mapped {
        Window window;
        QRect rect;
        bool shown;
    };

    void run() {
        pollfd fds[3] = {{ConnectionNumber(m_display), POLLIN, 0}, {m_inotify, POLLIN, 0}, {m_wake, POLLIN, 0}};
        while (!m_stop) {
            while (XPending(m_display)) {
                XEvent event;
                XNextEvent(m_display, &event);
                handleX(event);
            }
            if (::poll(fds, 3, -1) < 0 && errno != EINTR) return;
            if (fds[1].revents & POLLIN) readInotify();
        }
    }

    void handleX(const XEvent& event) {
        const auto now = Clock::now();
        std::lock_guard lock(m_mutex);
        if (event.type == MapNotify && m_armed) {
            XWindowAttributes a{};
            if (XGetWindowAttributes(m_display, event.xmap.window, &a))
                m_mapped.push_back({event.xmap.window, QRect(a.x, a.y, a.width, a.height), true});
        } else if (event.type == UnmapNotify || event.type == DestroyNotify) {
            const Window gone = event.type == UnmapNotify ? event.xunmap.window : event.xdestroywindow.window;
            for (Mapped& m : m_mapped)
                if (m.window == gone) m.shown = false;
            m_changed.notify_all();
        } else if (event.type == m_damageEvent + XDamageNotify) {
            const auto& damage = reinterpret_cast<const XDamageNotifyEvent&>(event);
            const QRect area(damage.area.x, damage.area.y, damage.area.width, damage.area.height);
            if (m_armed && !m_frameAt)
                for (const Mapped& m : m_mapped)
                    if (m.shown && m.rect.intersects(area)) {
                        m_frameAt = now;
                        m_frameSize = m.rect.size();
                        m_changed.notify_all();
                        break;
                    }
        }
    }

    void readInotify() {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(m_inotify, buffer, sizeof buffer);
            if (n <= 0) return;
            const auto now = Clock::now();
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += ssize_t(sizeof(inotify_event) + event->len);
                if (!event->len) continue;
                const QByteArray name(event->name);
                if (!name.endsWith(".wav")) continue;
                std::lock_guard lock(m_mutex);
                if (!m_armed || m_audioAt) continue;
                if (event->mask & IN_CREATE) m_recording = name;
                if (!(event->mask & IN_MODIFY) || name != m_recording) continue;
                struct stat st {};
                if (::stat((m_dir + '/' + name).constData(), &st) == 0 && st.st_size > 44) {
                    m_audioAt = now;
                    m_changed.notify_all();
                }
            }
        }
    }

    QByteArray m_dir;
    Display* m_display = nullptr;
    Window m_root = 0;
    int m_damageEvent = 0;
    Damage m_damage = 0;
    int m_inotify = -1;
    int m_wake = -1;
    bool m_valid = false;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_armed = false;
    std::vector<Mapped> m_mapped;
    QByteArray m_recording;
    std::optional<Clock::time_point> m_frameAt;
    std::optional<Clock::time_point> m_audioAt;
    QSize m_frameSize;
};

// Busy loops on this process's processors for the length of a run.
class BusyLoops {
public:
    explicit BusyLoops(int count) {
        for (int i = 0; i < count; ++i)
            m_threads.emplace_back([this] {
                while (!m_stop.load(std::memory_order_relaxed)) {}
            });
    }
    ~BusyLoops() {
        m_stop = true;
        for (std::thread& t : m_threads) t.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(values.size() / 2), values.end());
    return values[values.size() / 2];
}

double worst(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// The app's home: the tiny benchmark model and the test VAD model in its models folder,
// that model selected, the mini recorder, and a default mode.
bool prepareHome(bench::App& app) {
    bool copied = false;
    app.inAppFolders([&] {
        const QDir models(AppPaths::whisperModelsDir());
        QDir().mkpath(models.path());
        QDir().mkpath(AppPaths::recordingsDir());
        copied = QFile::copy(QStringLiteral(QUILLSONG_BENCH_MODELS_DIR "/ggml-tiny.bin"),
                             models.filePath(QStringLiteral("ggml-tiny.bin"))) &&
                 QFile::copy(QStringLiteral(QUILLSONG_TEST_MODELS_DIR "/ggml-silero-test.bin"),
                             models.filePath(QStringLiteral("ggml-silero-v5.1.2.bin")));
    });
    return copied && app.writeSettings([](UserDefaults& settings) {
        settings.set(QStringLiteral("hasCompletedOnboarding"), true);
        settings.set(QStringLiteral("CurrentTranscriptionModel"), QStringLiteral("ggml-tiny"));
        settings.set(QStringLiteral("RecorderType"), QStringLiteral("mini"));
        settings.set(QStringLiteral("isSoundFeedbackEnabled"), true);
        PowerModeManager modes(settings);
        PowerModeConfig writing;
        writing.id = QUuid::createUuid();
        writing.name = QStringLiteral("Writing");
        writing.isDefault = true;
        writing.selectedLanguage = QStringLiteral("en");
        modes.addConfiguration(writing);
    });
}

// Waits until `notBefore` (CLOCK_MONOTONIC) has passed and the app has stopped working
// (under 10 ms of CPU in 200 ms), at most 20 s.
void settle(bench::App& app, double notBefore) {
    const double giveUp = monotonicSeconds() + 20;
    double before = bench::cpuSeconds(app.process.processId());
    for (;;) {
        app.waitFor("no such line", 200);
        const double now = bench::cpuSeconds(app.process.processId());
        const bool idle = now - before < 0.01;
        before = now;
        if ((idle && monotonicSeconds() >= notBefore) || monotonicSeconds() > giveUp) return;
    }
}

// The app's output, kept in the file QUILLSONG_BENCH_APP_LOG names (when set).
void keepAppLog(bench::App& app) {
    const QString path = qEnvironmentVariable("QUILLSONG_BENCH_APP_LOG");
    QFile out(path);
    if (!path.isEmpty() && out.open(QIODevice::WriteOnly)) out.write(app.output);
}

QString recordingsDir(bench::App& app) {
    QString dir;
    app.inAppFolders([&] { dir = AppPaths::recordingsDir(); });
    return dir;
}

void RecordingStart(benchmark::State& state) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        return state.SkipWithError("needs the X11 and sound rigs (run under tests/support/with-rigs)");
    const bool viaCommand = state.range(0) == 1;
    bench::App app;
    if (!prepareHome(app)) return state.SkipWithError("the app's home could not be prepared");
    StartWatch watch(recordingsDir(app));
    if (!watch.isValid()) return state.SkipWithError("no X connection with the DAMAGE extension, or no inotify");
    if (!app.start() || !app.waitFor("Hotkeys armed", 60000))
        return state.SkipWithError("the application did not arm its hotkeys");
    settle(app, monotonicSeconds() + 1.5);  // untimed: past the start-up's deferred work
    BusyLoops load(int(state.range(1)));
    std::vector<double> frames, audio;
    QSize overlay;
    int dismissals = 0;
    for (auto _ : state) {
        const qsizetype seen = app.output.size();
        watch.arm();
        const double pressedAt = monotonicSeconds();
        const auto start = Clock::now();
        bool pressed = false;
        if (viaCommand) {
            QProcess command;
            command.setProcessEnvironment(app.process.processEnvironment());
            command.start(bench::appBinary(), {QStringLiteral("--recorder-press")});
            pressed = command.waitForFinished(30000) && command.exitCode() == 0;
        } else {
            pressed = callRunningInstance(QStringLiteral("PressRecorderAt"), {pressedAt}).ok;
        }
        if (!pressed) return state.SkipWithError("the press did not reach the application");
        const bool both = watch.waitForBoth(30000);
        // Untimed from here: a tap (hands-free), then the dictation is dismissed.
        callRunningInstance(QStringLiteral("ReleaseRecorderAt"), {pressedAt + 0.05});
        if (!both) {
            app.waitFor("no such line", 100);
            keepAppLog(app);
            return state.SkipWithError(watch.hasFrame() ? "no audio written within 30 s"
                                                        : "no overlay frame within 30 s");
        }
        const double frame = std::chrono::duration<double, std::milli>(watch.frameAt() - start).count();
        const double written = std::chrono::duration<double, std::milli>(watch.audioAt() - start).count();
        state.SetIterationTime(frame / 1000.0);
        frames.push_back(frame);
        audio.push_back(written);
        overlay = watch.frameWindowSize();
        if (!app.waitFor("state=recording", 30000, seen)) return state.SkipWithError("the recording did not start");
        callRunningInstance(QStringLiteral("DismissRecorder"));
        ++dismissals;
        if (!app.waitFor("dismissMiniRecorder completed", 30000, seen) || !watch.waitForUnmapped(30000))
            return state.SkipWithError("the recorder was not dismissed");
        // Untimed: the model load the press began, its release and the sounds end, and the
        // next press comes after the hotkeys' cooldown, as a user's would.
        settle(app, pressedAt + 1.5);
    }
    keepAppLog(app);
    state.counters["frame_ms"] = median(frames);
    state.counters["frame_worst_ms"] = worst(frames);
    state.counters["audio_ms"] = median(audio);
    state.counters["audio_worst_ms"] = worst(audio);
    state.counters["overlay_width"] = overlay.width();
    state.counters["overlay_height"] = overlay.height();
}
BENCHMARK(RecordingStart)
    ->ArgNames({"via_command", "busy"})
    ->Args({0, 0})
    ->Args({0, 2})
    ->Args({1, 0})
    ->Args({1, 2})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(25);

}  // namespace
