/*
 * Collects a description of the machine from small text files below a given root.
 * readMachineInfo() calls one reader per field; they share no state and can run in any order. A
 * file that cannot be read counts as empty text, which sends a reader on to its next source and
 * finally to a fixed word such as "Unknown", so one missing file does not affect the other fields.
 * Memory has no such word and stays unset. The size formatter and the architecture name stand
 * apart and read no files.
 */
#include "platform/sysinfo/machine_info.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <sys/utsname.h>

namespace quillsong::sysinfo {
namespace {

// Upper limit for one read, 1048576 bytes; anything beyond it is ignored.
constexpr qint64 kMaxFileBytes = 1 << 20;

// A kernel-published text file, up to its first zero byte (device-tree strings end in
// one), with invalid UTF-8 replaced; none when it cannot be read.
std::optional<QString> readText(const QString& root, const QString& relative) {
    QFile file(QDir(root).filePath(relative));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray bytes = file.read(kMaxFileBytes);
    // Without this cut the terminating zero of a device-tree string would become part of the
    // QString.
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0) bytes.truncate(zero);
    return QString::fromUtf8(bytes);
}

// The kernel ends these values with a newline; trimming also removes padding around the text.
QString firstLine(const QString& text) { return text.section(u'\n', 0, 0).trimmed(); }

// Firmware fills unused DMI fields with placeholders rather than leaving them empty.
bool isPlaceholder(const QString& value) {
    static const QStringList placeholders = {
        QStringLiteral("To be filled by O.E.M."),
        QStringLiteral("To Be Filled By O.E.M."),
        QStringLiteral("System Product Name"),
        QStringLiteral("System manufacturer"),
        QStringLiteral("System Version"),
        QStringLiteral("Default string"),
        QStringLiteral("Not Applicable"),
        QStringLiteral("None"),
        QStringLiteral("O.E.M."),
        QStringLiteral("Not Specified"),
    };
    // Compares the whole value, ignoring case: "NONE" is dropped, while a longer name that merely
    // contains "none" is kept.
    return value.isEmpty() || placeholders.contains(value, Qt::CaseInsensitive);
}

// Missing, unreadable, blank and placeholder fields all come back empty, so callers need a single
// test.
QString dmiField(const QString& root, const char* name) {
    const QString value =
        firstLine(readText(root, QStringLiteral("sys/class/dmi/id/") + QLatin1String(name)).value_or(QString()));
    return isPlaceholder(value) ? QString() : value;
}

// Skips empty parts so that no stray spaces appear: an empty vendor with product "Model 5" gives
// "Model 5".
QString joinNonEmpty(const QStringList& parts) {
    QStringList kept;
    for (const QString& part : parts)
        if (!part.isEmpty()) kept << part;
    return kept.join(u' ');
}

// Tries the product, then the mainboard, then the device tree. The board is used only when
// product_name is empty or a placeholder, and the tree serves machines without DMI data.
QString readDeviceModel(const QString& root) {
    const QString vendor = dmiField(root, "sys_vendor");
    const QString product = dmiField(root, "product_name");
    if (!product.isEmpty()) {
        // Lenovo keeps the machine type in product_name and the model's name in product_version.
        const QString version = dmiField(root, "product_version");
        if (vendor.compare(QStringLiteral("LENOVO"), Qt::CaseInsensitive) == 0 && !version.isEmpty())
            return joinNonEmpty({vendor, version, u'(' + product + u')'});
        // Avoids naming the vendor twice: "Foo" with "Foo 7" stays "Foo 7", whereas "Foo" with
        // "Model 7" becomes "Foo Model 7". An empty vendor counts as a prefix too, so the product
        // is returned alone.
        return product.startsWith(vendor) ? product : joinNonEmpty({vendor, product});
    }
    const QString board = joinNonEmpty({dmiField(root, "board_vendor"), dmiField(root, "board_name")});
    if (!board.isEmpty()) return board;
    const QString tree = firstLine(readText(root, QStringLiteral("proc/device-tree/model")).value_or(QString()));
    return tree.isEmpty() ? QStringLiteral("Unknown") : tree;
}

// The value of the first "key : value" line of /proc/cpuinfo whose key is one of `keys`.
QString cpuinfoValue(const QString& cpuinfo, const QStringList& keys) {
    // The order of lines in the file decides, not the order of keys. With several processors the
    // first one's entry is used.
    for (QStringView line : QStringView(cpuinfo).split(u'\n')) {
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0) continue;
        // The key must match exactly, including case. The x86 line "model : 85" is therefore taken
        // neither for "model name" nor for "Model".
        if (keys.contains(line.first(colon).trimmed().toString())) {
            const QString value = line.sliced(colon + 1).trimmed().toString();
            // A matching key with nothing after the colon does not end the search.
            if (!value.isEmpty()) return value;
        }
    }
    return {};
}

QString readCpu(const QString& root) {
    const QString cpuinfo = readText(root, QStringLiteral("proc/cpuinfo")).value_or(QString());
    // x86 names the model; ARM boards name the hardware or the model instead.
    QString name = cpuinfoValue(cpuinfo, {QStringLiteral("model name")});
    if (name.isEmpty())
        name = cpuinfoValue(cpuinfo, {QStringLiteral("Model"), QStringLiteral("Hardware"), QStringLiteral("cpu model"),
                                      QStringLiteral("cpu")});
    // simplified() collapses the runs of spaces that some processors have inside their name.
    return name.isEmpty() ? QStringLiteral("Unknown") : name.simplified();
}

std::optional<quint64> readMemory(const QString& root) {
    const QString meminfo = readText(root, QStringLiteral("proc/meminfo")).value_or(QString());
    for (QStringView line : QStringView(meminfo).split(u'\n')) {
        if (!line.startsWith(u"MemTotal:")) continue;
        // 9 is the length of "MemTotal:". From "MemTotal:   16384 kB" this leaves "16384" and
        // "kB", and the result is 16384 * 1024 = 16777216 bytes.
        const QStringList parts = line.sliced(9).toString().simplified().split(u' ');
        bool ok = false;
        const quint64 value = parts.value(0).toULongLong(&ok);
        if (!ok) return std::nullopt;
        // value(1) gives an empty string when there is no unit, which is then read as bytes.
        const QString unit = parts.value(1).toLower();
        if (unit == u"kb") return value * 1024;
        if (unit.isEmpty() || unit == u"b") return value;
        // An unknown unit gives no result rather than a figure of the wrong size.
        return std::nullopt;
    }
    return std::nullopt;
}

QString unquoted(QString value) {
    value = value.trimmed();
    // Removes one pair of matching quotes. The size test matters for a lone quote character, which
    // is both front and back and would leave a negative length.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
        value = value.sliced(1, value.size() - 2);
    return value;
}

QString readOperatingSystem(const QString& root) {
    std::optional<QString> text = readText(root, QStringLiteral("etc/os-release"));
    // The second path is used only when the first cannot be opened; an existing but empty file is
    // not replaced by it.
    if (!text) text = readText(root, QStringLiteral("usr/lib/os-release"));
    QString pretty, name, version;
    for (QStringView line : QStringView(text.value_or(QString())).split(u'\n')) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0) continue;
        const QStringView key = line.first(eq);
        const QString value = unquoted(line.sliced(eq + 1).toString());
        if (key == u"PRETTY_NAME") pretty = value;
        else if (key == u"NAME") name = value;
        else if (key == u"VERSION") version = value;
    }
    if (!pretty.isEmpty()) return pretty;
    // Either part may be missing: NAME alone is enough, and "Linux" remains when both are empty.
    const QString joined = joinNonEmpty({name, version});
    return joined.isEmpty() ? QStringLiteral("Linux") : joined;
}

QString readKernel(const QString& root) {
    const QString type = firstLine(readText(root, QStringLiteral("proc/sys/kernel/ostype")).value_or(QString()));
    const QString release = firstLine(readText(root, QStringLiteral("proc/sys/kernel/osrelease")).value_or(QString()));
    // Both halves must come from the tree, so a value from it is not mixed with one from uname().
    if (!type.isEmpty() && !release.isEmpty()) return type + u' ' + release;
    utsname names{};
    // uname() asks the running kernel and ignores root. A prepared tree lacking either file
    // therefore reports the kernel of the machine it runs on.
    if (::uname(&names) != 0) return QStringLiteral("Unknown");
    return QString::fromUtf8(names.sysname) + u' ' + QString::fromUtf8(names.release);
}

}  // namespace

MachineInfo readMachineInfo(const QString& root) {
    MachineInfo info;
    info.operatingSystem = readOperatingSystem(root);
    info.kernel = readKernel(root);
    info.deviceModel = readDeviceModel(root);
    info.cpu = readCpu(root);
    // Left unset when MemTotal is missing or unreadable, so users of the field must check it.
    info.memoryBytes = readMemory(root);
    return info;
}

// Divides by 1024 until the value fits its unit. 16642998272 bytes take three steps to 15.5 and
// give "15.5 GB"; 1023 stays "1023 bytes".
QString formatMemorySize(quint64 bytes) {
    static const char* const units[] = {"bytes", "KB", "MB", "GB", "TB", "PB"};
    if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" bytes");
    double value = double(bytes);
    int unit = 0;
    // 5 is the index of the last unit, so larger values stay in PB and do not run past the array.
    while (value >= 1024.0 && unit < 5) {
        value /= 1024.0;
        ++unit;
    }
    // One decimal below 100 of a unit, none above; a trailing ".0" is dropped.
    QString number = QString::number(value, 'f', value < 100.0 ? 1 : 0);
    // Works on the rounded text, so 16.04 becomes "16.0" and then "16", and 99.96 becomes "100.0"
    // and then "100".
    if (number.endsWith(QStringLiteral(".0"))) number.chop(2);
    return number + u' ' + QLatin1String(units[unit]);
}

// Chosen by the preprocessor, so it describes the program and not the processor: a 32-bit x86
// build reports "i386" on a 64-bit machine too.
QString buildArchitecture() {
#if defined(__x86_64__)
    return QStringLiteral("x86_64");
#elif defined(__aarch64__)
    return QStringLiteral("aarch64");
#elif defined(__i386__)
    return QStringLiteral("i386");
#elif defined(__arm__)
    return QStringLiteral("arm");
#elif defined(__riscv)
    return QStringLiteral("riscv64");
#elif defined(__powerpc64__)
    return QStringLiteral("ppc64");
#else
    return QStringLiteral("Unknown");
#endif
}

}  // namespace quillsong::sysinfo
