#pragma once
// A CPU load that a benchmark starts itself: busy processes for as long as this lives.
// They inherit the benchmark's CPU affinity, so under `taskset` they load those cores.
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#include <vector>

extern char** environ;

namespace quillsong::bench {

// The processors this process may run on (its affinity, not the machine's count).
inline int usableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    return int(std::thread::hardware_concurrency());
}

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
