#pragma once
// What the whole-process comparisons share: a child program run to its end with its
// wall time, CPU time and peak memory, the times our child marks and where its wall time
// went, the median of a run's figures, the load average, and busy processes for a
// loaded run.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include "cpu_load.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <optional>
#include <utility>
#include <vector>

extern char** environ;

namespace quillsong::bench {

struct ChildRun {
    bool ok = false;
    double wallSeconds = 0;
    double cpuSeconds = 0;                          // user + system
    double peakMB = 0;                              // the child's peak resident set
    std::chrono::steady_clock::time_point started;  // just before the spawn
    std::chrono::steady_clock::time_point ended;    // the child reaped
};

// Starts `program` with `args` (standard output and error to /dev/null), with the
// variables of `extraEnvironment` ("NAME=value") added, and waits for it. The program
// runs as the child of measured_exec (shared/measured_exec.c), which hands back its
// rusage: started straight from this process, its peak memory would include this
// process's own (Linux keeps the peak of the memory a spawned child shared until its
// exec). The wall time includes measured_exec's fork, well under a millisecond.
inline ChildRun runChild(const QString& program, const QStringList& args,
                         const QList<QByteArray>& extraEnvironment = {}) {
    int report[2];
    ChildRun run;
    if (pipe2(report, O_CLOEXEC) != 0) return run;
    constexpr int kReportFd = 3;  // where measured_exec writes the child's usage
    std::vector<QByteArray> storage{QByteArrayLiteral(QUILLSONG_MEASURED_EXEC), QByteArray::number(kReportFd),
                                    QFile::encodeName(program)};
    for (const QString& a : args) storage.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> environmentStorage(extraEnvironment.cbegin(), extraEnvironment.cend());
    std::vector<char*> envp;
    for (QByteArray& e : environmentStorage) envp.push_back(e.data());
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, report[1], kReportFd);  // dup2 clears close-on-exec
    run.started = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(report[1]);
    if (spawned != 0) {
        close(report[0]);
        return run;
    }
    int status = 0;
    const bool reaped = waitpid(pid, &status, 0) == pid;
    run.ended = std::chrono::steady_clock::now();
    // The child's rusage and wait status, written once measured_exec reaped it.
    rusage usage{};
    int childStatus = 0;
    char buffer[sizeof usage + sizeof childStatus];
    size_t got = 0;
    while (got < sizeof buffer) {
        const ssize_t n = read(report[0], buffer + got, sizeof buffer - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    close(report[0]);
    if (!reaped || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || got != sizeof buffer) return run;
    memcpy(&usage, buffer, sizeof usage);
    memcpy(&childStatus, buffer + sizeof usage, sizeof childStatus);
    run.wallSeconds = std::chrono::duration<double>(run.ended - run.started).count();
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    run.peakMB = double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
    run.ok = WIFEXITED(childStatus) && WEXITSTATUS(childStatus) == 0;
    return run;
}

// Monotonic clock in nanoseconds, comparable between the parent and its children.
inline qint64 monotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Our child's report, to the file named by QUILLSONG_BENCH_TEXT_OUT when it is set:
// "<main> <transcribe called> <text back>\n<text>", the times from monotonicNs().
inline void writeChildReport(qint64 mainNs, qint64 calledNs, qint64 doneNs, const QString& text) {
    const QString out = qEnvironmentVariable("QUILLSONG_BENCH_TEXT_OUT");
    if (out.isEmpty()) return;
    QFile file(out);
    if (file.open(QIODevice::WriteOnly))
        file.write(QStringLiteral("%1 %2 %3\n").arg(mainNs).arg(calledNs).arg(doneNs).toUtf8() + text.toUtf8());
}

// The text of a report, after its line of times.
inline QString reportedText(const QString& path) { return readText(path).section(QLatin1Char('\n'), 1); }

// Where a child's wall time went, from its report and its run: spawn to main (loading
// the libraries), to the transcribe call, the call, and from the text to the child reaped.
struct ChildPhases {
    double startMs = 0, setupMs = 0, callMs = 0, exitMs = 0;
};

inline std::optional<ChildPhases> childPhases(const QString& reportPath, const ChildRun& run) {
    const QStringList marks = readText(reportPath).section(QLatin1Char('\n'), 0, 0).split(QLatin1Char(' '));
    if (marks.size() != 3) return std::nullopt;
    using Clock = std::chrono::steady_clock;
    const auto at = [&](int m) { return Clock::time_point(std::chrono::nanoseconds(marks[m].toLongLong())); };
    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    return ChildPhases{ms(at(0) - run.started), ms(at(1) - at(0)), ms(at(2) - at(1)), ms(run.ended - at(2))};
}

inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// The value at fraction `q` (0..1) of the sorted values.
inline double quantile(std::vector<double> values, double q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto index = std::min(values.size() - 1, static_cast<std::size_t>(q * double(values.size())));
    return values[index];
}

inline double loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    return f.readAll().split(' ').value(0).toDouble();
}

}  // namespace quillsong::bench
