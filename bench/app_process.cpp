// Whole-process measurements of the application binary, started as a user who has
// finished onboarding (a fresh home would show the onboarding window, whose animated
// backdrop repaints all the time): start to armed hotkeys ("Hotkeys armed", 0.1 s after
// the hotkey manager is made, once the event loop runs), in a fresh home and on a second
// start in the same home, and the idle process one minute
// after start without a model loaded: resident memory, CPU time and wake-ups (context
// switches) over a quiet window; and a recorder command of a
// compositor key binding (`quillsong --recorder-press`, `--recorder-release`), from its
// start to the running application's answer (the call returns once the application
// has handled it). Goal: under 50 ms. And the CPU of a fresh home's onboarding window
// (the breathing backdrop and the typed headline) over the same window.
// BM_AppMemoryAfterDictation: resident memory of the whole application after one
// dictation made as a user makes it (the recorder command twice, the rigs' default
// microphone, the random tiny benchmark model selected), once the model is released
// and the recorder has gone; beside it the same process before the dictation and its
// peak, and how much of each is anonymous memory (heap) rather than mapped files.
// Needs the rigs (tests/support/with-rigs). Goal: 80 MB after the dictation.
//   QUILLSONG_BENCH_IDLE_SECONDS (default 60), QUILLSONG_BENCH_WINDOW_SECONDS (default 10),
//   QUILLSONG_BENCH_SETTLE_SECONDS (default 5: the wait before each memory reading)
#include "platform/defaults/user_defaults.h"
#include "platform/paths/app_paths.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QVariantMap>

#include <algorithm>
#include <csignal>
#include <memory>
#include <unistd.h>

namespace {

QString appBinary() {
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return QFileInfo(self).absolutePath() + QStringLiteral("/../src/quillsong");
}

struct App {
    QTemporaryDir ownHome;
    QString homePath = ownHome.path();
    QProcess process;
    QByteArray output;

    // Starts in `home` (kept by the caller) rather than in a fresh one.
    void useHome(const QTemporaryDir& home) { homePath = home.path(); }
    QString homeFile(const QString& name) const { return QDir(homePath).filePath(name); }

    bool start(bool onboardingDone = true) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* sub : {"config", "data", "state", "cache"}) QDir().mkpath(homeFile(QString::fromLatin1(sub)));
        env.insert(QStringLiteral("HOME"), homePath);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), homeFile(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), homeFile(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), homeFile(QStringLiteral("state")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), homeFile(QStringLiteral("cache")));
        if (onboardingDone && !completeOnboarding()) return false;
        if (!env.contains(QStringLiteral("DISPLAY")))
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(appBinary(), {});
        return process.waitForStarted(30000);
    }
    // The settings of the app's home say that onboarding is done. AppPaths reads this
    // process's XDG variables, so they point at the app's home while the file is written.
    bool completeOnboarding() { return writeSettings({{QStringLiteral("hasCompletedOnboarding"), true}}); }
    // Writes `values` into the settings of the app's home; true once they read back.
    bool writeSettings(const QVariantMap& values) const {
        const QString file =
            inAppHome([] { return quillsong::AppPaths::settingsDir(); }) + QStringLiteral("/settings.json");
        {
            quillsong::UserDefaults settings(file);
            for (auto it = values.cbegin(); it != values.cend(); ++it) settings.set(it.key(), it.value());
            if (!settings.synchronize()) return false;
        }
        const quillsong::UserDefaults written(file);
        return std::all_of(values.keyBegin(), values.keyEnd(),
                           [&](const QString& key) { return written.object(key) == values.value(key); });
    }
    // A path of AppPaths as the app will see it: AppPaths reads this process's XDG
    // variables, so they point at the app's home while it is asked.
    template <typename Ask>
    QString inAppHome(Ask ask) const {
        const QByteArray config = qgetenv("XDG_CONFIG_HOME"), data = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_CONFIG_HOME", homeFile(QStringLiteral("config")).toUtf8());
        qputenv("XDG_DATA_HOME", homeFile(QStringLiteral("data")).toUtf8());
        const QString path = ask();
        auto restore = [](const char* name, const QByteArray& value) {
            if (value.isNull()) qunsetenv(name);
            else qputenv(name, value);
        };
        restore("XDG_CONFIG_HOME", config);
        restore("XDG_DATA_HOME", data);
        return path;
    }
    bool waitFor(const char* text, int timeoutMs) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            process.waitForReadyRead(50);
            output += process.readAll();
            if (output.contains(text)) return true;
            if (process.state() != QProcess::Running) return false;
        }
        return false;
    }
    void stop() {
        if (process.state() == QProcess::Running) {
            ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
            if (!process.waitForFinished(10000)) process.kill();
        }
    }
    ~App() { stop(); }
};

QByteArray procFile(qint64 pid, const char* name) {
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QString::fromLatin1(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

double statusValue(qint64 pid, const char* field) {
    for (const QByteArray& line : procFile(pid, "status").split('\n'))
        if (line.startsWith(field)) return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toDouble();
    return -1;
}

double cpuSeconds(qint64 pid) {
    const QByteArray stat = procFile(pid, "stat");
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

int envSeconds(const char* name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// state.range(0): 0 a fresh home at each start, 1 the same home again (its store,
// migrations and presets already there).
void BM_AppStartToArmed(benchmark::State& state) {
    QTemporaryDir kept;
    if (state.range(0) == 1) {  // the first start makes the home, unmeasured
        App first;
        first.useHome(kept);
        if (!first.start() || !first.waitFor("Hotkeys armed", 60000)) {
            state.SkipWithError("the application did not arm its hotkeys");
            return;
        }
    }
    for (auto _ : state) {
        auto app = std::make_unique<App>();
        if (state.range(0) == 1) app->useHome(kept);
        QElapsedTimer timer;
        timer.start();
        if (!app->start() || !app->waitFor("Hotkeys armed", 60000)) {
            state.SkipWithError("the application did not arm its hotkeys");
            return;
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        app->stop();  // shut down outside the measured time
    }
}
BENCHMARK(BM_AppStartToArmed)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RecorderCommandToAnswer(benchmark::State& state) {
    App app;
    if (!app.start() || !app.waitFor("Quillsong ready", 60000)) {
        state.SkipWithError("the application did not get ready");
        return;
    }
    bool press = true;
    for (auto _ : state) {
        QProcess command;
        command.setProcessEnvironment(app.process.processEnvironment());
        QElapsedTimer timer;
        timer.start();
        command.start(appBinary(), {press ? QStringLiteral("--recorder-press") : QStringLiteral("--recorder-release")});
        if (!command.waitForFinished(30000) || command.exitCode() != 0) {
            state.SkipWithError("the recorder command failed");
            return;
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        press = !press;
    }
}
BENCHMARK(BM_RecorderCommandToAnswer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_AppIdle(benchmark::State& state) {
    const int idle = envSeconds("QUILLSONG_BENCH_IDLE_SECONDS", 60);
    const int window = envSeconds("QUILLSONG_BENCH_WINDOW_SECONDS", 10);
    for (auto _ : state) {
        App app;
        if (!app.start() || !app.waitFor("Quillsong ready", 60000)) {
            state.SkipWithError("the application did not get ready");
            return;
        }
        const qint64 pid = app.process.processId();
        QThread::sleep(std::max(0, idle - window));
        const double cpuBefore = cpuSeconds(pid);
        const double switchesBefore = statusValue(pid, "voluntary_ctxt_switches:");
        QThread::sleep(window);
        state.counters["rss_MB"] = statusValue(pid, "VmRSS:") / 1024.0;
        state.counters["idle_cpu_percent"] = 100.0 * (cpuSeconds(pid) - cpuBefore) / window;
        state.counters["wakeups_per_s"] = (statusValue(pid, "voluntary_ctxt_switches:") - switchesBefore) / window;
    }
}
BENCHMARK(BM_AppIdle)->Unit(benchmark::kSecond)->Iterations(1);

void BM_OnboardingWindowOpen(benchmark::State& state) {
    const int window = envSeconds("QUILLSONG_BENCH_WINDOW_SECONDS", 10);
    for (auto _ : state) {
        App app;
        if (!app.start(false) || !app.waitFor("Quillsong ready", 60000)) {
            state.SkipWithError("the application did not get ready");
            return;
        }
        const qint64 pid = app.process.processId();
        QThread::sleep(3);  // past the welcome screen's entrance
        const double cpuBefore = cpuSeconds(pid);
        QThread::sleep(window);
        state.counters["onboarding_cpu_percent"] = 100.0 * (cpuSeconds(pid) - cpuBefore) / window;
    }
}
BENCHMARK(BM_OnboardingWindowOpen)->Unit(benchmark::kSecond)->Iterations(1);

// Resident memory of a process from its smaps totals, in MB: all of it, and how much
// is anonymous (heap, stacks) rather than pages of mapped files.
struct Resident {
    double rss = -1, anonymous = -1;
};
Resident residentOf(qint64 pid) {
    Resident r;
    for (const QByteArray& line : procFile(pid, "smaps_rollup").split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 2) continue;
        if (parts[0] == "Rss:") r.rss = parts[1].toDouble() / 1024.0;
        if (parts[0] == "Anonymous:") r.anonymous = parts[1].toDouble() / 1024.0;
    }
    return r;
}

// The recorder command of a desktop shortcut, run against the running app.
bool toggleRecorder(const App& app) {
    QProcess command;
    command.setProcessEnvironment(app.process.processEnvironment());
    command.start(appBinary(), {QStringLiteral("--toggle-recorder")});
    return command.waitForFinished(30000) && command.exitStatus() == QProcess::NormalExit && command.exitCode() == 0;
}

void BM_AppMemoryAfterDictation(benchmark::State& state) {
    const int settle = envSeconds("QUILLSONG_BENCH_SETTLE_SECONDS", 5);
    for (auto _ : state) {
        App app;
        const QDir models(app.inAppHome([] { return quillsong::AppPaths::whisperModelsDir(); }));
        QDir().mkpath(models.path());
        if (!QFile::copy(QStringLiteral(QUILLSONG_BENCH_MODELS_DIR "/ggml-tiny.bin"), models.filePath("ggml-tiny.bin")))
            return state.SkipWithError("the benchmark model is missing (build bench_models)");
        QFile::copy(QStringLiteral(QUILLSONG_TEST_MODELS_DIR "/ggml-silero-test.bin"),
                    models.filePath(QStringLiteral("ggml-silero-v5.1.2.bin")));
        if (!app.writeSettings({{QStringLiteral("CurrentTranscriptionModel"), QStringLiteral("ggml-tiny")},
                                {QStringLiteral("SelectedLanguage"), QStringLiteral("en")}}))
            return state.SkipWithError("the settings of the app's home could not be written");
        if (!app.start() || !app.waitFor("Hotkeys armed", 60000))
            return state.SkipWithError("the application did not arm its hotkeys");
        const qint64 pid = app.process.processId();
        QThread::sleep(settle);  // past the start's deferred work
        const Resident fresh = residentOf(pid);
        app.output.clear();
        if (!toggleRecorder(app) || !app.waitFor("recording started successfully", 60000))
            return state.SkipWithError("the recording did not start (run under tests/support/with-rigs)");
        QThread::sleep(2);  // two seconds of dictation; the model loads meanwhile
        app.output.clear();
        if (!toggleRecorder(app) || !app.waitFor("cleanupModelResources: completed", 120000))
            return state.SkipWithError("the dictation did not end with the model released");
        QThread::sleep(settle);  // the toasts and the recorder's fade are over
        const Resident after = residentOf(pid);
        state.counters["rss_MB_fresh"] = fresh.rss;
        state.counters["anon_MB_fresh"] = fresh.anonymous;
        state.counters["rss_MB_after"] = after.rss;
        state.counters["anon_MB_after"] = after.anonymous;
        state.counters["hwm_MB"] = statusValue(pid, "VmHWM:") / 1024.0;
        if (const QString dump = qEnvironmentVariable("QUILLSONG_BENCH_SMAPS"); !dump.isEmpty()) {
            QFile file(dump);  // where the memory is, for a closer look
            if (file.open(QIODevice::WriteOnly)) file.write(procFile(pid, "smaps"));
        }
    }
}
BENCHMARK(BM_AppMemoryAfterDictation)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
