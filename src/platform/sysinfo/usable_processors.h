#pragma once
// How many processors this process may keep busy: the CPUs of its affinity mask
// (taskset, cpusets), fewer when its control group's CPU quota allows less (a
// container or a systemd unit with CPUQuota=). Engines size their thread pools by it.
// Like the machine-info readers, the cgroup reader takes the root folder that /proc
// and /sys hang off, so tests can hand in a prepared tree.
#include <QString>

#include <optional>
#include <vector>

namespace quillsong::sysinfo {

// The CPU quota of this process's control group (cgroup v2 cpu.max, or v1
// cpu.cfs_quota_us over cpu.cfs_period_us), on its own group and every parent, as whole
// processors rounded up; none when no level sets one.
std::optional<int> cgroupProcessorLimit(const QString& root = QStringLiteral("/"));

// The CPUs of the calling thread's affinity mask; none when it cannot be read.
std::optional<int> affinityProcessorCount();

// The smaller of the two, at least 1 (all processors of the machine when neither is known).
int usableProcessorCount(const QString& root = QStringLiteral("/"));

// The processors of the whole machine that are online (at least 1), whatever this
// process may use of them.
int onlineProcessorCount();

// Threads of the whole machine ready to run at this moment (the fourth field of
// /proc/loadavg, "running/total"), the caller included; none when it cannot be read.
std::optional<int> runnableThreadCount(const QString& root = QStringLiteral("/"));

// The processors of the calling thread's affinity mask, by number; empty when it cannot
// be read.
std::vector<int> affinityProcessors();

// A reading of how busy some processors were and how much this process ran, in the
// kernel's clock ticks since boot: the processors' busy and total time (/proc/stat) and
// this process's user + system time (/proc/self/stat).
struct ProcessorTimes {
    qint64 busy = 0;
    qint64 total = 0;
    qint64 own = 0;
    int processors = 0;
};
// Of `cpus`; none when a file or one of the processors' lines cannot be read.
std::optional<ProcessorTimes> processorTimes(const std::vector<int>& cpus, const QString& root = QStringLiteral("/"));

// How many of the processors other work kept busy, on average, between two readings of
// the same processors (this process's own time taken off; at least 0). None when the
// readings are less than `shortest` or more than `longest` ticks apart, or do not match.
std::optional<double> othersBusyProcessors(const ProcessorTimes& before, const ProcessorTimes& after,
                                           qint64 shortest = 5, qint64 longest = 3000);

}  // namespace quillsong::sysinfo
