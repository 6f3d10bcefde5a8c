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
#include "shared/app_process.h"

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

using bench::App;
using bench::appBinary;
using bench::cpuSeconds;
using bench::procFile;
using bench::Resident;
using bench::residentOf;
using bench::toggleRecorder;

double statusValue(qint64 pid, const char* field) {
    for (const QByteArray& line : procFile(pid, "status").split('\n'))
        if (line.startsWith(field)) return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toDouble();
    return -1;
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

void BM_AppMemoryAfterDictation(benchmark::State& state) {
    const int settle = envSeconds("QUILLSONG_BENCH_SETTLE_SECONDS", 5);
    for (auto _ : state) {
        App app;
        if (const char* problem = bench::selectTinyModel(app)) return state.SkipWithError(problem);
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
