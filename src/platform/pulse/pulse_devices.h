#pragma once
// The device queries the audio subsystem needs from the sound server: the
// microphones (sources that are not monitors), the default source and sink, and
// the sinks' mute switch. Device ids are our own: a source name gets a number on
// first sight (1, 2, ...) and keeps it for the life of the process; 0 is never a
// real device.
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace quillsong::pulse {

using DeviceId = std::uint32_t;

struct SourceInfo {
    DeviceId id = 0;
    QString name;         // the server's source name: our device UID
    QString description;  // shown to the user
    QString formFactor;   // device.form_factor, e.g. "internal", "webcam", "headset"
    QString bus;          // device.bus, e.g. "usb", "pci", "bluetooth"
    int sampleRate = 0;
    int channels = 0;
    bool isMonitor = false;
};

class PulseDevices {
public:
    // The microphones in the server's order; none when the server cannot be asked.
    static std::optional<std::vector<SourceInfo>> listSources(QString* error = nullptr);
    // Every source of that name (monitors included); none when absent.
    static std::optional<SourceInfo> sourceByName(const QString& name);
    static std::optional<QString> defaultSourceName();
    static std::optional<QString> defaultSinkName();

    // Our id of a source name (assigned on first use), and back.
    static DeviceId idForName(const QString& name);
    static std::optional<QString> nameForId(DeviceId id);

    // Mute state of a sink by name; none when the sink does not exist.
    static std::optional<bool> sinkMuted(const QString& sinkName);
    // Sets a sink's mute switch; false when the sink does not exist or the call failed.
    static bool setSinkMuted(const QString& sinkName, bool muted);
};

}  // namespace quillsong::pulse
