#pragma once
// What the machine is: operating system, kernel, hardware model, processor and memory,
// read from the files the kernel publishes (/proc, /sys/class/dmi/id, /etc/os-release).
// Every reader takes the root folder those paths hang off, so tests can hand in a
// prepared tree; the application uses "/".
#include <QString>

#include <optional>

namespace quillsong::sysinfo {

struct MachineInfo {
    QString operatingSystem;             // os-release PRETTY_NAME, else NAME and VERSION, else "Linux"
    QString kernel;                      // "Linux 6.1.0-18-amd64"
    QString deviceModel;                 // DMI vendor and product, else the device-tree model, else "Unknown"
    QString cpu;                         // the processor's model name, else "Unknown"
    std::optional<quint64> memoryBytes;  // MemTotal
};

MachineInfo readMachineInfo(const QString& root = QStringLiteral("/"));

// A byte count for memory sizes, in binary units: "16 GB", "15.5 GB", "512 MB".
QString formatMemorySize(quint64 bytes);

// The processor architecture this build was compiled for: "Intel (x86_64)", ...
QString buildArchitecture();

}  // namespace quillsong::sysinfo
