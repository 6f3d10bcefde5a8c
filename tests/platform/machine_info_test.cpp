/*
 * Checks what is learned about the machine and its free processors by pointing the readers at a
 * temporary folder laid out like the root of a Linux system. Each case writes the few files it
 * needs under FakeRoot, passes that path to the reader and compares the result, so absent and
 * malformed files are as easy to try as good ones. Some checks also use the real system, where
 * only loose bounds or the affinity mask can be expected. The last test changes the affinity of
 * its own thread and has to restore it.
 */
#include "platform/sysinfo/machine_info.h"
#include "platform/sysinfo/usable_processors.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <map>

#include <sched.h>

using namespace quillsong::sysinfo;
using namespace Qt::StringLiterals;

namespace {

// A folder standing in for "/", holding only the files a case gives.
struct FakeRoot {
    // The folder is deleted with this object, so a FakeRoot must live until the reader has
    // returned.
    QTemporaryDir dir;
    // Keys are paths relative to the root, without a leading slash; missing parent folders are
    // made first because opening a file does not create them. An empty map gives an empty root.
    explicit FakeRoot(const std::map<QString, QByteArray>& files) {
        for (const auto& [path, content] : files) {
            const QString full = dir.filePath(path);
            QDir().mkpath(QFileInfo(full).absolutePath());
            QFile file(full);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
    }
    QString path() const { return dir.path(); }
};

// The model name stands once per processor, but the expected text holds it only once.
const QByteArray kX86Cpuinfo =
    "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Core(TM) i7-1165G7 @ 2.80GHz\n"
    "flags\t\t: fpu vme\n\nprocessor\t: 1\nmodel name\t: Intel(R) Core(TM) i7-1165G7 @ 2.80GHz\n";

}  // namespace

TEST(MachineInfo, ReadsTheKernelsFilesWithFallbacks) {
    // An empty kernel means that the text depends on the machine running the test, and an empty
    // memory means that no size could be read.
    struct Case {
        const char* what;
        std::map<QString, QByteArray> files;
        QString os, kernel, model, cpu;
        std::optional<quint64> memory;
    };
    // The cases walk down the fallbacks. Without PRETTY_NAME the system is NAME and VERSION
    // joined, and usr/lib/os-release serves when etc has none. MemTotal is in units of 1024 bytes,
    // hence the factor in the first case. The device tree text is built with an explicit length
    // because QByteArray would otherwise stop at the zero byte inside it, and the case would no
    // longer test anything.
    const QList<Case> cases = {
        {"desktop PC",
         {{u"etc/os-release"_s, "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"},
          {u"proc/sys/kernel/ostype"_s, "Linux\n"},
          {u"proc/sys/kernel/osrelease"_s, "6.1.0-18-amd64\n"},
          {u"sys/class/dmi/id/sys_vendor"_s, "Dell Inc.\n"},
          {u"sys/class/dmi/id/product_name"_s, "XPS 13 9310\n"},
          {u"proc/cpuinfo"_s, kX86Cpuinfo},
          {u"proc/meminfo"_s, "MemTotal:       16303248 kB\nMemFree:         1199728 kB\n"}},
         u"Debian GNU/Linux 12 (bookworm)"_s,
         u"Linux 6.1.0-18-amd64"_s,
         u"Dell Inc. XPS 13 9310"_s,
         u"Intel(R) Core(TM) i7-1165G7 @ 2.80GHz"_s,
         quint64(16303248) * 1024},
        {"Lenovo names the model in product_version",
         {{u"sys/class/dmi/id/sys_vendor"_s, "LENOVO\n"},
          {u"sys/class/dmi/id/product_name"_s, "20XW0055GE\n"},
          {u"sys/class/dmi/id/product_version"_s, "ThinkPad X1 Carbon Gen 9\n"},
          {u"usr/lib/os-release"_s, "NAME=Fedora\nVERSION='39 (Workstation Edition)'\n"}},
         u"Fedora 39 (Workstation Edition)"_s,
         {},
         u"LENOVO ThinkPad X1 Carbon Gen 9 (20XW0055GE)"_s,
         u"Unknown"_s,
         std::nullopt},
        {"firmware placeholders give way to the board",
         {{u"sys/class/dmi/id/sys_vendor"_s, "System manufacturer\n"},
          {u"sys/class/dmi/id/product_name"_s, "System Product Name\n"},
          {u"sys/class/dmi/id/board_vendor"_s, "ASUSTeK COMPUTER INC.\n"},
          {u"sys/class/dmi/id/board_name"_s, "PRIME B550-PLUS\n"}},
         u"Linux"_s,
         {},
         u"ASUSTeK COMPUTER INC. PRIME B550-PLUS"_s,
         u"Unknown"_s,
         std::nullopt},
        {"ARM board: device tree, no model name, a zero byte ends the string",
         {{u"proc/device-tree/model"_s, QByteArray("Raspberry Pi 5 Model B Rev 1.0\0garbage", 39)},
          {u"proc/cpuinfo"_s, "processor\t: 0\nBogoMIPS\t: 108.00\n\nModel\t\t: Raspberry Pi 5 Model B Rev 1.0\n"},
          {u"proc/meminfo"_s, "MemTotal: not-a-number kB\n"}},
         u"Linux"_s,
         {},
         u"Raspberry Pi 5 Model B Rev 1.0"_s,
         u"Raspberry Pi 5 Model B Rev 1.0"_s,
         std::nullopt},
        {"nothing readable", {}, u"Linux"_s, {}, u"Unknown"_s, u"Unknown"_s, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FakeRoot root(c.files);
        const MachineInfo info = readMachineInfo(root.path());
        EXPECT_EQ(info.operatingSystem, c.os);
        // With the kernel files absent the text comes from the running system, so only its
        // presence can be checked.
        if (!c.kernel.isEmpty()) EXPECT_EQ(info.kernel, c.kernel);
        else EXPECT_FALSE(info.kernel.isEmpty()) << "uname() stands in for missing kernel files";
        EXPECT_EQ(info.deviceModel, c.model);
        EXPECT_EQ(info.cpu, c.cpu);
        EXPECT_EQ(info.memoryBytes, c.memory);
    }
}

TEST(MachineInfo, MemorySizesInBinaryUnits) {
    // Units step by 1024 and at most one decimal is shown: 16303248 * 1024 bytes are 15.548 GB and
    // give 15.5 GB, while a whole 16 drops the decimal.
    const QList<QPair<quint64, QString>> cases = {
        {512, u"512 bytes"_s},
        {quint64(512) << 20, u"512 MB"_s},
        {quint64(16) << 30, u"16 GB"_s},
        {quint64(16303248) * 1024, u"15.5 GB"_s},
        {(quint64(3) << 30) / 2, u"1.5 GB"_s},
        {quint64(2) << 40, u"2 TB"_s},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(formatMemorySize(bytes), text) << bytes;
}

TEST(UsableProcessors, CgroupQuotaOfTheGroupAndItsParents) {
    // Each line is an id, a list of controllers and the group's path. The cpu controller sits in
    // the middle and shares its line with cpuacct, so the list has to be split and the right line
    // found.
    const QByteArray v1Membership = "12:pids:/docker/c1\n4:cpu,cpuacct:/docker/c1\n1:name=systemd:/\n";
    // The limit is quota divided by period, rounded up: 150000 / 100000 gives 2 and 50000 / 100000
    // gives 1, so a limit never becomes zero processors. Along the path from the group to its
    // parents the smallest limit wins: a parent of 4 and a child of 2 give 2, and a child with
    // "max" under a parent of 1 gives 1. "max", -1 and unreadable text all mean no limit.
    struct Case {
        const char* what;
        std::map<QString, QByteArray> files;
        std::optional<int> limit;
    } cases[] = {
        {"v2 without a limit",
         {{u"proc/self/cgroup"_s, "0::/user.slice/app.scope\n"},
          {u"sys/fs/cgroup/user.slice/app.scope/cpu.max"_s, "max 100000\n"}},
         std::nullopt},
        {"v2, one and a half processors",
         {{u"proc/self/cgroup"_s, "0::/app.scope\n"}, {u"sys/fs/cgroup/app.scope/cpu.max"_s, "150000 100000\n"}},
         2},
        {"v2, the parent's limit",
         {{u"proc/self/cgroup"_s, "0::/a/b\n"},
          {u"sys/fs/cgroup/a/cpu.max"_s, "100000 100000\n"},
          {u"sys/fs/cgroup/a/b/cpu.max"_s, "max 100000\n"}},
         1},
        {"v2, the child's tighter limit",
         {{u"proc/self/cgroup"_s, "0::/a/b\n"},
          {u"sys/fs/cgroup/a/cpu.max"_s, "400000 100000\n"},
          {u"sys/fs/cgroup/a/b/cpu.max"_s, "200000 100000\n"}},
         2},
        {"v2, unreadable value",
         {{u"proc/self/cgroup"_s, "0::/\n"}, {u"sys/fs/cgroup/cpu.max"_s, "lots\n"}},
         std::nullopt},
        {"v1 without a limit",
         {{u"proc/self/cgroup"_s, v1Membership},
          {u"sys/fs/cgroup/cpu,cpuacct/docker/c1/cpu.cfs_quota_us"_s, "-1\n"},
          {u"sys/fs/cgroup/cpu,cpuacct/docker/c1/cpu.cfs_period_us"_s, "100000\n"}},
         std::nullopt},
        {"v1, half a processor",
         {{u"proc/self/cgroup"_s, v1Membership},
          {u"sys/fs/cgroup/cpu,cpuacct/docker/c1/cpu.cfs_quota_us"_s, "50000\n"},
          {u"sys/fs/cgroup/cpu,cpuacct/docker/c1/cpu.cfs_period_us"_s, "100000\n"}},
         1},
        {"v1 mounted as cpu, limit at its root",
         {{u"proc/self/cgroup"_s, "3:cpuset:/\n1:cpu:/\n"},
          {u"sys/fs/cgroup/cpu/cpu.cfs_quota_us"_s, "300000\n"},
          {u"sys/fs/cgroup/cpu/cpu.cfs_period_us"_s, "100000\n"}},
         3},
        {"no membership file", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        const FakeRoot root(c.files);
        EXPECT_EQ(cgroupProcessorLimit(root.path()), c.limit) << c.what;
    }
    // A failed reading becomes 0 and stops the test here, because the comparison with an empty
    // root below needs a real count.
    const int affinity = affinityProcessorCount().value_or(0);
    ASSERT_GT(affinity, 0);
    // A quota of one processor must bring the result down to 1, however many the affinity mask
    // allows.
    const FakeRoot one(std::map<QString, QByteArray>{{u"proc/self/cgroup"_s, "0::/\n"},
                                                     {u"sys/fs/cgroup/cpu.max"_s, "100000 100000\n"}});
    EXPECT_EQ(usableProcessorCount(one.path()), 1);
    // With no quota to read, the affinity count alone decides.
    const FakeRoot none(std::map<QString, QByteArray>{});
    EXPECT_EQ(usableProcessorCount(none.path()), affinity);
}

TEST(UsableProcessors, RunnableThreadsComeFromTheLoadLine) {
    // The number wanted is the part before the slash in the fourth field: 3/1234 gives 3. A
    // missing field or a non-number there gives no value instead of 0.
    const struct {
        const char* line;
        std::optional<int> runnable;
    } cases[] = {
        {"0.52 0.58 0.59 3/1234 5678\n", 3},
        {"31.02 29.40 20.11 40/2001 99\n", 40},
        {"0.52 0.58 0.59\n", std::nullopt},
        {"0.52 0.58 0.59 x/1234 5678\n", std::nullopt},
    };
    for (const auto& c : cases) {
        const FakeRoot root(std::map<QString, QByteArray>{{u"proc/loadavg"_s, c.line}});
        EXPECT_EQ(runnableThreadCount(root.path()), c.runnable) << c.line;
    }
    // The temporary FakeRoot lives to the end of the full expression, so its folder still exists
    // during the call.
    EXPECT_EQ(runnableThreadCount(FakeRoot(std::map<QString, QByteArray>{}).path()), std::nullopt);
    EXPECT_GE(runnableThreadCount().value_or(0), 1);  // this thread, at least
}

TEST(UsableProcessors, OthersBusyTimeOfOurProcessorsWithoutOurOwn) {
    // cpu0 is busy 80 of 100 ticks, cpu1 40 of 100, cpu2 is not ours; this process ran 20.
    const FakeRoot before(std::map<QString, QByteArray>{
        {u"proc/stat"_s,
         "cpu  9 9 9 9 9 9 9 9 0 0\ncpu0 100 0 50 800 50 0 0 0 0 0\n"
         "cpu1 10 0 10 900 0 0 0 0 0 0\ncpu2 0 0 0 5 0 0 0 0 0 0\nintr 1 2\n"_ba},
        {u"proc/self/stat"_s, "42 (odd ) name) S 1 1 1 0 -1 0 0 0 0 0 30 10 0 0 20 0 1 0 5\n"_ba}});
    // The first snapshot has cpu0 at 150 busy of 1000 and cpu1 at 20 of 920; idle and iowait do
    // not count as busy. Here they stand at 230 of 1100 and 60 of 1020, so busy grew by 120 and
    // total by 200, while our own time went from 40 to 60. That leaves (120 - 20) / 200 of two
    // processors, which is 1.0. The summary line and the 900 ticks of cpu2 must not enter the
    // sums.
    const FakeRoot after(std::map<QString, QByteArray>{
        {u"proc/stat"_s,
         "cpu  9 9 9 9 9 9 9 9 0 0\ncpu0 170 0 60 810 60 0 0 0 0 0\n"
         "cpu1 40 0 20 960 0 0 0 0 0 0\ncpu2 900 0 0 5 0 0 0 0 0 0\n"_ba},
        {u"proc/self/stat"_s, "42 (odd ) name) S 1 1 1 0 -1 0 0 0 0 0 45 15 0 0 20 0 1 0 5\n"_ba}});
    const auto first = processorTimes({0, 1}, before.path());
    const auto second = processorTimes({0, 1}, after.path());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->busy, 170);
    EXPECT_EQ(first->total, 1920);
    // User 30 plus system 10. The process name contains a space and a closing parenthesis, so
    // fields can only be counted from the last parenthesis on.
    EXPECT_EQ(first->own, 40);
    EXPECT_DOUBLE_EQ(othersBusyProcessors(*first, *second).value_or(-1), 1.0);
    // Too close together, too far apart, or of other processors: no answer.
    EXPECT_EQ(othersBusyProcessors(*first, *second, 101), std::nullopt);
    // The snapshots are 200 ticks apart over two processors, so 100 each: just below the minimum
    // of 101 above and just over the maximum of 99 here.
    EXPECT_EQ(othersBusyProcessors(*first, *second, 5, 99), std::nullopt);
    // Sums over three processors cannot be subtracted from sums over two, so the pair is refused.
    const auto three = processorTimes({0, 1, 2}, after.path());
    ASSERT_TRUE(three);
    EXPECT_EQ(othersBusyProcessors(*first, *three), std::nullopt);
    // Our own time is never counted against the others.
    {
        // Our own time grows by 500 while busy time grew by only 120; the result must stop at 0
        // and not turn negative.
        ProcessorTimes ownOnly = *second;
        ownOnly.own = first->own + 500;
        EXPECT_DOUBLE_EQ(othersBusyProcessors(*first, ownOnly).value_or(-1), 0.0);
    }
    // A processor without its line, or no such files: nothing.
    EXPECT_EQ(processorTimes({0, 7}, after.path()), std::nullopt);
    EXPECT_EQ(processorTimes({0}, FakeRoot(std::map<QString, QByteArray>{}).path()), std::nullopt);
    // An empty list of processors gives no answer, not a result full of zeros.
    EXPECT_EQ(processorTimes({}, after.path()), std::nullopt);
    // The real files, for the processors this thread may use.
    const std::vector<int> ours = affinityProcessors();
    const auto real = processorTimes(ours);
    ASSERT_TRUE(real);
    EXPECT_EQ(real->processors, int(ours.size()));
    EXPECT_GT(real->total, 0);
}

// Narrows this thread to a single processor, takes both readings, restores the mask and only then
// compares. Process id 0 means the calling thread, so other threads keep their masks.
TEST(UsableProcessors, FollowTheAffinityMask) {
    cpu_set_t original;
    ASSERT_EQ(sched_getaffinity(0, sizeof(original), &original), 0);
    // With a single processor the narrowed mask would equal the original and prove nothing.
    if (CPU_COUNT(&original) < 2) GTEST_SKIP() << "needs 2 processors";
    cpu_set_t last;
    CPU_ZERO(&last);
    // Searches downwards and stops at the first hit, which leaves exactly one bit set: the highest
    // processor this thread may use.
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu)
        if (CPU_ISSET(cpu, &original)) {
            CPU_SET(cpu, &last);
            break;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof(last), &last), 0);
    const std::optional<int> narrowed = affinityProcessorCount();
    // The empty root hides any real cgroup quota, so that only the mask can bring the count down.
    const int usable = usableProcessorCount(FakeRoot(std::map<QString, QByteArray>{}).path());
    // Restored before the comparisons, because a mask left narrow would also affect the tests that
    // run later on this thread.
    sched_setaffinity(0, sizeof(original), &original);
    EXPECT_EQ(narrowed, 1);
    EXPECT_EQ(usable, 1);
    EXPECT_EQ(affinityProcessorCount(), CPU_COUNT(&original));
    EXPECT_EQ(int(affinityProcessors().size()), CPU_COUNT(&original));
}
