#include "platform/sysinfo/usable_processors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QThread>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace quillsong::sysinfo {
namespace {

std::optional<QString> readSmallFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return QString::fromUtf8(file.read(4096)).trimmed();
}

std::optional<int> processorsFor(double quota, double period) {
    if (quota <= 0 || period <= 0) return std::nullopt;
    return std::max(1, int(std::ceil(quota / period)));
}

// cgroup v2: "max 100000" (no limit) or "<quota> <period>".
std::optional<int> limitV2(const QString& dir) {
    const auto text = readSmallFile(dir + QStringLiteral("/cpu.max"));
    if (!text) return std::nullopt;
    const QStringList parts = text->split(u' ', Qt::SkipEmptyParts);
    if (parts.size() != 2 || parts[0] == QLatin1String("max")) return std::nullopt;
    bool quotaOk = false;
    bool periodOk = false;
    const double quota = parts[0].toDouble(&quotaOk);
    const double period = parts[1].toDouble(&periodOk);
    if (!quotaOk || !periodOk) return std::nullopt;
    return processorsFor(quota, period);
}

// cgroup v1: cpu.cfs_quota_us is -1 when there is no limit.
std::optional<int> limitV1(const QString& dir) {
    const auto quota = readSmallFile(dir + QStringLiteral("/cpu.cfs_quota_us"));
    const auto period = readSmallFile(dir + QStringLiteral("/cpu.cfs_period_us"));
    if (!quota || !period) return std::nullopt;
    bool quotaOk = false;
    bool periodOk = false;
    const double q = quota->toDouble(&quotaOk);
    const double p = period->toDouble(&periodOk);
    if (!quotaOk || !periodOk) return std::nullopt;
    return processorsFor(q, p);
}

// The smallest limit on `path` and its parents inside the hierarchy mounted at `mount`.
std::optional<int> smallestOnPath(const QString& mount, QString path, std::optional<int> (*limitOf)(const QString&)) {
    std::optional<int> smallest;
    for (;;) {
        const QString dir = QDir::cleanPath(mount + QLatin1Char('/') + path);
        if (const auto limit = limitOf(dir)) smallest = std::min(smallest.value_or(*limit), *limit);
        if (path.isEmpty() || path == QLatin1String("/")) break;
        path = path.section(u'/', 0, -2);
    }
    return smallest;
}

}  // namespace

std::optional<int> cgroupProcessorLimit(const QString& root) {
    const auto membership = readSmallFile(QDir(root).filePath(QStringLiteral("proc/self/cgroup")));
    if (!membership) return std::nullopt;
    const QString cgroupRoot = QDir(root).filePath(QStringLiteral("sys/fs/cgroup"));
    std::optional<int> smallest;
    const auto take = [&](std::optional<int> limit) {
        if (limit) smallest = std::min(smallest.value_or(*limit), *limit);
    };
    // Lines are "<hierarchy>:<controllers>:<path>"; v2's unified one is "0::<path>".
    for (const QString& line : membership->split(u'\n', Qt::SkipEmptyParts)) {
        const QString hierarchy = line.section(u':', 0, 0);
        const QString controllers = line.section(u':', 1, 1);
        const QString path = line.section(u':', 2);
        if (hierarchy == QLatin1String("0") && controllers.isEmpty()) {
            take(smallestOnPath(cgroupRoot, path, limitV2));
        } else if (controllers.split(u',').contains(QStringLiteral("cpu"))) {
            for (const QString& mount : {controllers, QStringLiteral("cpu"), QStringLiteral("cpu,cpuacct")}) {
                const QString dir = cgroupRoot + QLatin1Char('/') + mount;
                if (QFileInfo::exists(dir)) {
                    take(smallestOnPath(dir, path, limitV1));
                    break;
                }
            }
        }
    }
    return smallest;
}

std::optional<int> affinityProcessorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return std::nullopt;
    const int count = CPU_COUNT(&set);
    return count > 0 ? std::optional<int>(count) : std::nullopt;
}

int usableProcessorCount(const QString& root) {
    int count = affinityProcessorCount().value_or(QThread::idealThreadCount());
    if (const auto limit = cgroupProcessorLimit(root)) count = std::min(count, *limit);
    return std::max(1, count);
}

std::vector<int> affinityProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    return cpus;
}

std::optional<ProcessorTimes> processorTimes(const std::vector<int>& cpus, const QString& root) {
    if (cpus.empty()) return std::nullopt;
    QFile stat(QDir(root).filePath(QStringLiteral("proc/stat")));
    if (!stat.open(QIODevice::ReadOnly)) return std::nullopt;
    ProcessorTimes times;
    // "cpuN user nice system idle iowait irq softirq steal ..."; idle and iowait are idle.
    // (The kernel gives the file no size, so it is read whole rather than line by line.)
    for (const QByteArray& line : stat.read(1 << 20).split('\n')) {
        if (!line.startsWith("cpu") || line.size() < 4 || line[3] < '0' || line[3] > '9') continue;
        const QList<QByteArray> fields = line.simplified().split(' ');
        bool ok = false;
        const int cpu = fields[0].mid(3).toInt(&ok);
        if (!ok || std::find(cpus.begin(), cpus.end(), cpu) == cpus.end() || fields.size() < 9) continue;
        qint64 values[8] = {};
        for (int i = 0; i < 8; ++i) {
            values[i] = fields[i + 1].toLongLong(&ok);
            if (!ok || values[i] < 0) return std::nullopt;
        }
        const qint64 idle = values[3] + values[4];
        const qint64 busy = values[0] + values[1] + values[2] + values[5] + values[6] + values[7];
        times.busy += busy;
        times.total += busy + idle;
        ++times.processors;
    }
    if (times.processors != int(cpus.size())) return std::nullopt;
    // "pid (comm) state ppid ... utime stime ...": utime and stime are the 14th and 15th
    // fields; comm may hold spaces and parentheses, so count from the last ')'.
    const auto self = readSmallFile(QDir(root).filePath(QStringLiteral("proc/self/stat")));
    if (!self) return std::nullopt;
    const QStringList rest = self->mid(self->lastIndexOf(u')') + 1).split(u' ', Qt::SkipEmptyParts);
    if (rest.size() < 13) return std::nullopt;
    bool userOk = false;
    bool systemOk = false;
    times.own = rest[11].toLongLong(&userOk) + rest[12].toLongLong(&systemOk);
    if (!userOk || !systemOk) return std::nullopt;
    return times;
}

std::optional<double> othersBusyProcessors(const ProcessorTimes& before, const ProcessorTimes& after, qint64 shortest,
                                           qint64 longest) {
    if (before.processors != after.processors || after.processors <= 0) return std::nullopt;
    const double perProcessor = double(after.total - before.total) / after.processors;
    if (perProcessor < double(shortest) || perProcessor > double(longest)) return std::nullopt;
    const double others = double((after.busy - before.busy) - (after.own - before.own));
    return std::clamp(others / perProcessor, 0.0, double(after.processors));
}

int onlineProcessorCount() { return std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)); }

std::optional<int> runnableThreadCount(const QString& root) {
    const auto text = readSmallFile(QDir(root).filePath(QStringLiteral("proc/loadavg")));
    if (!text) return std::nullopt;
    const QStringList fields = text->split(u' ', Qt::SkipEmptyParts);
    if (fields.size() < 4) return std::nullopt;
    bool ok = false;
    const int running = fields[3].section(u'/', 0, 0).toInt(&ok);
    if (!ok || running < 0) return std::nullopt;
    return running;
}

}  // namespace quillsong::sysinfo
