// The waits of a dictation as the user has them, in the running release application
// (run under tests/support/with-rigs: Xvfb, the sound server and the session bus of the
// rigs), with a cloud transcription model whose endpoint is a loopback peer of this
// benchmark (an OpenAI-compatible server on 127.0.0.1, on a thread of its own):
//
//   BM_AppDictation   stop_ms: `quillsong --toggle-recorder` (the stop) -> first byte of
//                     the transcription request at the peer;
//                     paste_beyond_ms: the peer's answer sent -> the Ctrl+V chord seen by
//                     an X11 client of this benchmark holding the input focus, beyond
//                     the fixed 0.1 s (the insertion delay and the paste delay);
//   BM_AppStartToArmedUnderLoad  start of the process -> "Hotkeys armed", a fresh home (0) and a
//                     second start in the same home (1);
//   BM_AppUpgradeStart  the first start after an update with 100,000 entries whose
//                     enhanced texts still have to become variations: from "Hotkeys
//                     armed" the recorder command is sent again and again until the
//                     migration has completed; answer_max_ms is the slowest answer
//                     (the command returns once the app has handled it).
//
// Arg load: 0 quiet; 1 four busy processes per processor, all processors; 2 the app,
// this benchmark and eight busy processes pinned to two processors. The benchmark makes
// the load itself. Medians over the iterations; on a shared machine "quiet" is only
// as quiet as the neighbours let it be.
//   QUILLSONG_BENCH_DICTATIONS (default 7), QUILLSONG_BENCH_STARTS (default 5),
//   QUILLSONG_BENCH_APP_LOG (a file for the app's output of the dictation rows)
#include "model/records/transcription.h"
#include "model/store/data_store.h"
#include "shared/app_process.h"
#include "shared/cpu_load.h"

#include <benchmark/benchmark.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QUuid>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace quillsong;
using Clock = std::chrono::steady_clock;

namespace {

double msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int envCount(const char* name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// The load of a row; pinning narrows this process (and so what it starts) to two
// processors for as long as it lives.
class RowLoad {
public:
    explicit RowLoad(int kind) {
        sched_getaffinity(0, sizeof m_saved, &m_saved);
        if (kind == 2) {
            cpu_set_t two;
            CPU_ZERO(&two);
            for (int cpu = 0, picked = 0; cpu < CPU_SETSIZE && picked < 2; ++cpu)
                if (CPU_ISSET(cpu, &m_saved)) {
                    CPU_SET(cpu, &two);
                    ++picked;
                }
            sched_setaffinity(0, sizeof two, &two);
            m_pinned = true;
        }
        if (kind > 0) m_load = std::make_unique<quillsong::bench::CpuLoad>(4 * quillsong::bench::usableProcessors());
    }
    ~RowLoad() {
        m_load.reset();
        if (m_pinned) sched_setaffinity(0, sizeof m_saved, &m_saved);
    }
    RowLoad(const RowLoad&) = delete;
    RowLoad& operator=(const RowLoad&) = delete;

private:
    cpu_set_t m_saved;
    bool m_pinned = false;
    std::unique_ptr<quillsong::bench::CpuLoad> m_load;
};

const char* loadName(int kind) {
    return kind == 0 ? "quiet" : kind == 1 ? "4x load, all processors" : "4x load, 2 pinned processors";
}

// A thread of this benchmark that polls `fd()` besides its own descriptor, and ends
// when told to (or does what it was woken for).
class Waker {
public:
    Waker() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Waker() { ::close(m_fd); }
    Waker(const Waker&) = delete;
    Waker& operator=(const Waker&) = delete;
    int fd() const { return m_fd; }
    void wake() {
        const std::uint64_t one = 1;
        (void)!::write(m_fd, &one, sizeof one);
    }
    void clear() {
        std::uint64_t n = 0;
        (void)!::read(m_fd, &n, sizeof n);
    }
    // Wakes `thread` to end and joins it.
    void end(std::thread& thread) {
        if (!thread.joinable()) return;
        wake();
        thread.join();
    }

private:
    int m_fd;
};

// An OpenAI-compatible transcription endpoint on 127.0.0.1 that answers every request
// with the same text, noting when its first byte came and when the answer went out.
class TranscriptionPeer {
public:
    struct Request {
        Clock::time_point firstByte;
        Clock::time_point answered;
    };

    TranscriptionPeer() {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_listen, 8) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~TranscriptionPeer() {
        m_wake.end(m_thread);
        if (m_listen >= 0) ::close(m_listen);
    }
    int port() const { return m_port; }
    QString endpoint() const { return QStringLiteral("http://127.0.0.1:%1/v1/audio/transcriptions").arg(m_port); }
    std::size_t count() {
        std::lock_guard lock(m_mutex);
        return m_requests.size();
    }
    // The request after the first `seen`, once it has been answered.
    std::optional<Request> waitForAnswer(std::size_t seen, int timeoutMs) {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_requests.size() > seen; }))
            return std::nullopt;
        return m_requests[seen];
    }

private:
    void serve() {
        for (;;) {
            pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_wake.fd(), POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents) return;
            const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            handle(client);
            ::close(client);
        }
    }
    void handle(int client) {
        std::string request;
        std::optional<Clock::time_point> first;
        std::size_t need = std::string::npos;
        char buffer[65536];
        while (need == std::string::npos || request.size() < need) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            if (!first) first = Clock::now();
            request.append(buffer, std::size_t(n));
            if (need != std::string::npos) continue;
            const std::size_t end = request.find("\r\n\r\n");
            if (end == std::string::npos) continue;
            std::string head = request.substr(0, end);
            std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
            const std::size_t at = head.find("content-length:");
            need = end + 4 + (at == std::string::npos ? 0 : std::stoul(head.substr(at + 15)));
        }
        const std::string body = R"({"text":"Hello from the loopback peer."})";
        const std::string answer =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nConnection: close\r\n\r\n" + body;
        (void)!::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
        const Clock::time_point answered = Clock::now();
        std::lock_guard lock(m_mutex);
        m_requests.push_back({*first, answered});
        m_changed.notify_all();
    }

    int m_listen = -1;
    Waker m_wake;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Request> m_requests;
};

// A window of this benchmark holding the X input focus; notes each Ctrl+V it gets.
class PasteTarget {
public:
    PasteTarget() {
        m_display = XOpenDisplay(nullptr);
        if (!m_display) return;
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 300, 200, 0, 0, 0xffffff);
        XSelectInput(m_display, m_window, KeyPressMask | StructureNotifyMask);
        XMapRaised(m_display, m_window);
        for (XEvent e;;) {  // mapped before it can take the focus
            XNextEvent(m_display, &e);
            if (e.type == MapNotify) break;
        }
        m_thread = std::thread([this] { watch(); });
    }
    ~PasteTarget() {
        m_ending = true;
        m_wake.end(m_thread);
        if (m_display) XCloseDisplay(m_display);
    }
    bool isOpen() const { return m_display != nullptr; }
    // Takes the focus back (the app's windows may have taken it); on the watcher's thread.
    void focus() {
        m_focusWanted = true;
        m_wake.wake();
    }
    std::size_t count() {
        std::lock_guard lock(m_mutex);
        return m_chords.size();
    }
    std::optional<Clock::time_point> waitForChord(std::size_t seen, int timeoutMs) {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_chords.size() > seen; }))
            return std::nullopt;
        return m_chords[seen];
    }

private:
    void watch() {
        for (;;) {
            while (XPending(m_display)) {
                XEvent e;
                XNextEvent(m_display, &e);
                if (e.type != KeyPress) continue;
                const KeySym sym = XLookupKeysym(&e.xkey, 0);
                if ((sym == XK_v || sym == XK_V) && (e.xkey.state & ControlMask)) {
                    std::lock_guard lock(m_mutex);
                    m_chords.push_back(Clock::now());
                    m_changed.notify_all();
                }
            }
            pollfd fds[2] = {{ConnectionNumber(m_display), POLLIN, 0}, {m_wake.fd(), POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents) {
                m_wake.clear();
                if (m_ending) return;
                if (m_focusWanted.exchange(false)) {
                    XSetInputFocus(m_display, m_window, RevertToParent, CurrentTime);
                    XFlush(m_display);
                }
            }
        }
    }

    Display* m_display = nullptr;
    Window m_window = 0;
    Waker m_wake;
    std::atomic<bool> m_focusWanted{false};
    std::atomic<bool> m_ending{false};
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Clock::time_point> m_chords;
};

// The app's home: onboarding done, the peer's endpoint as the selected custom model.
bool preparePeerHome(::bench::App& app, const TranscriptionPeer& peer) {
    return app.writeSettings([&](UserDefaults& settings) {
        QJsonObject model;
        model[QStringLiteral("id")] = QUuid::createUuid().toString(QUuid::WithoutBraces);
        model[QStringLiteral("name")] = QStringLiteral("loopback-peer");
        model[QStringLiteral("displayName")] = QStringLiteral("Loopback peer");
        model[QStringLiteral("description")] = QStringLiteral("The benchmark's transcription peer");
        model[QStringLiteral("apiEndpoint")] = peer.endpoint();
        model[QStringLiteral("modelName")] = QStringLiteral("whisper-1");
        model[QStringLiteral("isMultilingualModel")] = false;
        model[QStringLiteral("supportedLanguages")] = QJsonObject{{QStringLiteral("en"), QStringLiteral("English")}};
        settings.set(QStringLiteral("customCloudModels"), QJsonDocument(QJsonArray{model}).toJson());
        settings.set(QStringLiteral("CurrentTranscriptionModel"), QStringLiteral("loopback-peer"));
        settings.set(QStringLiteral("SelectedLanguage"), QStringLiteral("en"));
    });
}

// A recorder command to the running app; its wall time up to the answer, or none.
std::optional<double> recorderCommand(const ::bench::App& app, const char* option) {
    QProcess command;
    command.setProcessEnvironment(app.process.processEnvironment());
    const Clock::time_point at = Clock::now();
    command.start(::bench::appBinary(), {QString::fromLatin1(option)});
    if (!command.waitForFinished(30000) || command.exitStatus() != QProcess::NormalExit || command.exitCode() != 0)
        return std::nullopt;
    return msBetween(at, Clock::now());
}

void BM_AppDictation(benchmark::State& state) {
    const int load = int(state.range(0));
    const int dictations = envCount("QUILLSONG_BENCH_DICTATIONS", 7);
    for (auto _ : state) {
        RowLoad rowLoad(load);
        TranscriptionPeer peer;
        PasteTarget target;
        if (!peer.port()) return state.SkipWithError("the loopback peer did not listen");
        if (!target.isOpen()) return state.SkipWithError("no X display (run under tests/support/with-rigs)");
        ::bench::App app;
        if (!preparePeerHome(app, peer)) return state.SkipWithError("the app's settings could not be written");
        if (!app.start() || !app.waitFor("Hotkeys armed", 120000))
            return state.SkipWithError("the application did not arm its hotkeys");
        QThread::sleep(3);  // past the start's deferred work
        std::vector<double> stops, pastes;
        for (int i = 0; i < dictations; ++i) {
            target.focus();
            const qsizetype from = app.output.size();
            if (!recorderCommand(app, "--toggle-recorder") ||
                !app.waitFor("recording started successfully", 30000, from))
                return state.SkipWithError("the recording did not start (run under tests/support/with-rigs)");
            QThread::msleep(1000);  // a second of dictation
            target.focus();
            const std::size_t requests = peer.count();
            const std::size_t chords = target.count();
            const Clock::time_point stopAt = Clock::now();
            if (!recorderCommand(app, "--toggle-recorder")) return state.SkipWithError("the stop command failed");
            const std::optional<TranscriptionPeer::Request> request = peer.waitForAnswer(requests, 30000);
            if (!request) return state.SkipWithError("no transcription request reached the peer");
            const std::optional<Clock::time_point> chord = target.waitForChord(chords, 10000);
            if (!chord) return state.SkipWithError("no Ctrl+V reached the focused window");
            stops.push_back(msBetween(stopAt, request->firstByte));
            pastes.push_back(msBetween(request->answered, *chord) - 100.0);
            const qsizetype done = app.output.size();
            if (!app.waitFor("dismissMiniRecorder completed", 10000, done))
                return state.SkipWithError("the dictation did not end");
            QThread::msleep(2500);  // the clipboard is restored, the toasts have gone
        }
        if (const QString dump = qEnvironmentVariable("QUILLSONG_BENCH_APP_LOG"); !dump.isEmpty()) {
            QFile file(dump);  // the app's own account of the dictations, for a closer look
            if (file.open(QIODevice::WriteOnly)) file.write(app.output);
        }
        state.counters["stop_ms"] = median(stops);
        state.counters["stop_max_ms"] = *std::max_element(stops.begin(), stops.end());
        state.counters["paste_beyond_ms"] = median(pastes);
        state.counters["paste_beyond_max_ms"] = *std::max_element(pastes.begin(), pastes.end());
        state.SetLabel(loadName(load));
    }
}
BENCHMARK(BM_AppDictation)->ArgName("load")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kSecond)->Iterations(1);

void BM_AppStartToArmedUnderLoad(benchmark::State& state) {
    const bool second = state.range(0) == 1;
    const int load = int(state.range(1));
    const int starts = envCount("QUILLSONG_BENCH_STARTS", 5);
    for (auto _ : state) {
        RowLoad rowLoad(load);
        QTemporaryDir kept;
        if (second) {  // the first start makes the home, unmeasured
            ::bench::App first;
            first.useHome(kept);
            if (!first.start() || !first.waitFor("Hotkeys armed", 120000))
                return state.SkipWithError("the application did not arm its hotkeys");
        }
        std::vector<double> times;
        for (int i = 0; i < starts; ++i) {
            auto app = std::make_unique<::bench::App>();
            if (second) app->useHome(kept);
            const Clock::time_point at = Clock::now();
            if (!app->start() || !app->waitFor("Hotkeys armed", 120000))
                return state.SkipWithError("the application did not arm its hotkeys");
            times.push_back(msBetween(at, Clock::now()));
            app->stop();  // shut down outside the measured time
        }
        state.counters["armed_ms"] = median(times);
        state.counters["armed_max_ms"] = *std::max_element(times.begin(), times.end());
        state.SetLabel(loadName(load));
    }
}
BENCHMARK(BM_AppStartToArmedUnderLoad)
    ->ArgNames({"home", "load"})
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

// 100,000 entries, every seventh with an enhanced text and no variation yet, made once
// per run and copied into each home.
QString upgradeStore() {
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath(QStringLiteral("upgrade.store"));
        auto store = DataStore::open(file);
        if (!store) return QString();
        const QDateTime base = QDateTime::currentDateTime().addDays(-1);
        const bool saved = store->batch([&] {
            for (int i = 0; i < 100000; ++i) {
                Transcription t;
                t.text = QStringLiteral("Entry %1 of the history before the update.").arg(i);
                if (i % 7 == 0) t.enhancedText = QStringLiteral("Entry %1, rewritten by the assistant.").arg(i);
                t.timestamp = base.addSecs(-i);
                t.audioDuration = 5 + i % 60;
                t.transcriptionStatus = TranscriptionStatus::completed;
                if (!store->insert(t)) return false;
            }
            return true;
        });
        return saved ? file : QString();
    }();
    return path;
}

void BM_AppUpgradeStart(benchmark::State& state) {
    const int load = int(state.range(0));
    const QString source = upgradeStore();
    if (source.isEmpty()) return state.SkipWithError("the 100,000-entry store could not be made");
    for (auto _ : state) {
        TranscriptionPeer peer;
        ::bench::App app;
        if (!preparePeerHome(app, peer)) return state.SkipWithError("the app's settings could not be written");
        bool copied = false;
        app.inAppFolders([&] {
            QDir().mkpath(QFileInfo(AppPaths::storeFile()).absolutePath());
            copied = QFile::copy(source, AppPaths::storeFile());
        });
        if (!copied) return state.SkipWithError("the store could not be copied into the home");
        RowLoad rowLoad(load);
        if (!app.start() || !app.waitFor("Hotkeys armed", 120000))
            return state.SkipWithError("the application did not arm its hotkeys");
        const Clock::time_point armedAt = Clock::now();
        std::vector<double> answers;
        bool completed = false;
        while (!completed && msBetween(armedAt, Clock::now()) < 300000) {
            for (const char* command : {"--toggle-recorder", "--dismiss-recorder"}) {
                const std::optional<double> answer = recorderCommand(app, command);
                if (!answer) return state.SkipWithError("a recorder command failed");
                answers.push_back(*answer);
            }
            app.waitFor("Variation migration completed", 200, 0);
            completed = app.output.contains("Variation migration completed");
        }
        if (!completed) return state.SkipWithError("the migration did not complete");
        state.counters["migration_s"] = msBetween(armedAt, Clock::now()) / 1000.0;
        state.counters["answer_median_ms"] = median(answers);
        state.counters["answer_max_ms"] = *std::max_element(answers.begin(), answers.end());
        state.counters["commands"] = double(answers.size());
        state.SetLabel(loadName(load));
    }
}
BENCHMARK(BM_AppUpgradeStart)->ArgName("load")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
