// Resident memory of the whole application over a hundred dictations made as a user
// makes them: the recorder command twice (the rigs' default microphone), the random
// tiny benchmark model transcribing, the text pasted at the cursor, the entry stored
// in the history, the recorder shown and gone, the model released after each. Reports
// the resident and anonymous memory of the fresh process and after the 1st, 20th and
// 100th dictation (each reading once the model is released and the recorder has gone).
// Goal: at most 80 MB after the 100th. Needs the rigs (tests/support/with-rigs).
//   QUILLSONG_BENCH_DICTATIONS (default 100), QUILLSONG_BENCH_SETTLE_SECONDS (default 3:
//   the wait before each reading), QUILLSONG_BENCH_SMAPS (a file for the last smaps),
//   QUILLSONG_BENCH_HEAPTRACK (an output path: heaptrack is attached to the fresh process,
//   to see what stays)
#include "shared/app_process.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

namespace {

using bench::App;
using bench::procFile;
using bench::Resident;
using bench::residentOf;

int envInt(const char* name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

void BM_AppMemoryOverDictations(benchmark::State& state) {
    const int dictations = envInt("QUILLSONG_BENCH_DICTATIONS", 100);
    const int settle = envInt("QUILLSONG_BENCH_SETTLE_SECONDS", 3);
    for (auto _ : state) {
        App app;
        if (const char* problem = bench::selectTinyModel(app, {{QStringLiteral("isSoundFeedbackEnabled"), true}}))
            return state.SkipWithError(problem);
        if (!app.start() || !app.waitFor("Hotkeys armed", 60000))
            return state.SkipWithError("the application did not arm its hotkeys");
        const qint64 pid = app.process.processId();
        QThread::sleep(settle);  // past the start's deferred work
        QProcess heaptrack;
        if (const QString out = qEnvironmentVariable("QUILLSONG_BENCH_HEAPTRACK"); !out.isEmpty()) {
            heaptrack.setProcessChannelMode(QProcess::MergedChannels);
            heaptrack.start(QStringLiteral("heaptrack"),
                            {QStringLiteral("-o"), out, QStringLiteral("-p"), QString::number(pid)});
            QByteArray said;
            while (!said.contains("injecting heaptrack") && heaptrack.waitForReadyRead(60000))
                said += heaptrack.readAll();
            QThread::sleep(settle);
        }
        const Resident fresh = residentOf(pid);
        state.counters["rss_MB_fresh"] = fresh.rss;
        state.counters["anon_MB_fresh"] = fresh.anonymous;
        for (int n = 1; n <= dictations; ++n) {
            app.output.clear();
            if (!bench::toggleRecorder(app) || !app.waitFor("recording started successfully", 60000))
                return state.SkipWithError("a recording did not start (run under tests/support/with-rigs)");
            QThread::msleep(1500);  // a short dictation; the model loads meanwhile
            if (!bench::toggleRecorder(app) || !app.waitFor("cleanupModelResources: completed", 120000))
                return state.SkipWithError("a dictation did not end with the model released");
            if (n != 1 && n != 20 && n != dictations) continue;
            QThread::sleep(settle);  // the toasts and the recorder's fade are over
            const Resident after = residentOf(pid);
            const std::string at = std::to_string(n);
            state.counters["rss_MB_after_" + at] = after.rss;
            state.counters["anon_MB_after_" + at] = after.anonymous;
        }
        for (const QByteArray& line : procFile(pid, "status").split('\n'))
            if (line.startsWith("VmHWM:"))
                state.counters["hwm_MB"] = line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
        if (const QString dump = qEnvironmentVariable("QUILLSONG_BENCH_SMAPS"); !dump.isEmpty()) {
            QFile file(dump);
            if (file.open(QIODevice::WriteOnly)) file.write(procFile(pid, "smaps"));
        }
    }
}
BENCHMARK(BM_AppMemoryOverDictations)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
