#pragma once
// What the whole-process comparisons share: a child program run to its end with its
// wall time, CPU time and peak memory, the median of a run's figures, the load
// average, and busy processes for a loaded run.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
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
// variables of `extraEnvironment` ("NAME=value") added, and waits for it.
inline ChildRun runChild(const QString& program, const QStringList& args,
                         const QList<QByteArray>& extraEnvironment = {}) {
    std::vector<QByteArray> storage{QFile::encodeName(program)};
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
    ChildRun run;
    run.started = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return run;
    run.ended = std::chrono::steady_clock::now();
    run.wallSeconds = std::chrono::duration<double>(run.ended - run.started).count();
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    run.peakMB = double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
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

// Busy processes, one a slot, for as long as this lives.
class CpuLoad {
public:
    explicit CpuLoad(int processes) {
        for (int i = 0; i < processes; ++i) {
            char sh[] = "/bin/sh";
            char c[] = "-c";
            char loop[] = "while :; do :; done";
            char* argv[] = {sh, c, loop, nullptr};
            pid_t pid = 0;
            if (posix_spawn(&pid, sh, nullptr, nullptr, argv, environ) == 0) m_pids.push_back(pid);
        }
    }
    ~CpuLoad() {
        for (pid_t pid : m_pids) kill(pid, SIGKILL);
        for (pid_t pid : m_pids) waitpid(pid, nullptr, 0);
    }
    CpuLoad(const CpuLoad&) = delete;
    CpuLoad& operator=(const CpuLoad&) = delete;

private:
    std::vector<pid_t> m_pids;
};

}  // namespace quillsong::bench
