#pragma once
// How many processors this process may keep busy: the CPUs of its affinity mask
// (taskset, cpusets), fewer when its control group's CPU quota allows less (a
// container or a systemd unit with CPUQuota=). Engines size their thread pools by it.
// Like the machine-info readers, the cgroup reader takes the root folder that /proc
// and /sys hang off, so tests can hand in a prepared tree.
#include <QString>

#include <optional>

namespace quillsong::sysinfo {

// The CPU quota of this process's control group (cgroup v2 cpu.max, or v1
// cpu.cfs_quota_us over cpu.cfs_period_us), on its own group and every parent, as whole
// processors rounded up; none when no level sets one.
std::optional<int> cgroupProcessorLimit(const QString& root = QStringLiteral("/"));

// The CPUs of the calling thread's affinity mask; none when it cannot be read.
std::optional<int> affinityProcessorCount();

// The smaller of the two, at least 1 (all processors of the machine when neither is known).
int usableProcessorCount(const QString& root = QStringLiteral("/"));

// Threads of the whole machine ready to run at this moment (the fourth field of
// /proc/loadavg, "running/total"), the caller included; none when it cannot be read.
std::optional<int> runnableThreadCount(const QString& root = QStringLiteral("/"));

}  // namespace quillsong::sysinfo
