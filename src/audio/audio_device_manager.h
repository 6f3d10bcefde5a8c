#pragma once
// The machine's microphones and the user's choice among them: follow the system
// default, one fixed device, or the first connected device of a priority list.
// Watches the sound server for microphones coming and going and, during a
// recording, asks the recorder to move when its microphone vanished.
#include "platform/pulse/pulse_devices.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

namespace quillsong {
class UserDefaults;
}

namespace quillsong::audio {

using AudioDeviceID = pulse::DeviceId;

enum class AudioInputMode { systemDefault, custom, prioritized };
QString audioInputModeText(AudioInputMode mode);  // "System Default", "Custom Device", "Prioritized"
std::optional<AudioInputMode> audioInputModeFromText(const QString& text);

struct PrioritizedDevice {
    QString id;  // the device UID
    QString name;
    int priority = 0;
    bool operator==(const PrioritizedDevice&) const = default;
};

struct AudioDeviceEntry {
    AudioDeviceID id = 0;
    QString uid;
    QString name;
    bool operator==(const AudioDeviceEntry&) const = default;
};

class AudioDeviceManager : public QObject {
    Q_OBJECT
public:
    explicit AudioDeviceManager(UserDefaults& defaults);
    ~AudioDeviceManager() override;

    const QList<AudioDeviceEntry>& availableDevices() const { return m_availableDevices; }
    std::optional<AudioDeviceID> selectedDeviceID() const { return m_selectedDeviceID; }
    AudioInputMode inputMode() const { return m_inputMode; }
    const QList<PrioritizedDevice>& prioritizedDevices() const { return m_prioritizedDevices; }

    // Set by the recorder while a recording runs.
    bool isRecordingActive() const { return m_isRecordingActive; }
    void setRecordingActive(bool active) { m_isRecordingActive = active; }

    // Enumerates now; publishes on the next turn of the event loop, then calls the completion.
    void loadAvailableDevices(std::function<void()> completion = {});
    // The device to record from; 0 when there is none.
    AudioDeviceID getCurrentDevice() const;
    void selectDevice(AudioDeviceID id);
    void selectInputMode(AudioInputMode mode);
    void addPrioritizedDevice(const QString& uid, const QString& name);
    void removePrioritizedDevice(const QString& uid);
    void updatePriorities(const QList<PrioritizedDevice>& devices);
    std::optional<AudioDeviceID> getSystemDefaultInputDevice() const;
    // An internal microphone (by its form factor), else the first listed one.
    std::optional<AudioDeviceID> selectFallbackDevice() const;
    enum class DeviceProperty { name, uid };
    std::optional<QString> getDeviceName(AudioDeviceID id, DeviceProperty property) const;
    bool isDeviceAvailable(AudioDeviceID id) const;

    static QByteArray encodePrioritizedDevices(const QList<PrioritizedDevice>& devices);
    static std::optional<QList<PrioritizedDevice>> decodePrioritizedDevices(const QByteArray& data);

Q_SIGNALS:
    void availableDevicesChanged();
    void selectedDeviceIDChanged();
    void inputModeChanged();
    void prioritizedDevicesChanged();

private:
    void scheduleDeviceListChange();
    void handleDeviceListChange();
    void restoreSavedDevice();
    void switchToFallbackDevice();
    void selectHighestPriorityAvailableDevice();
    std::optional<AudioDeviceID> highestPriorityListedDevice() const;
    void loadPrioritizedDevices();
    void savePrioritizedDevices();
    void setSelected(std::optional<AudioDeviceID> id);
    const AudioDeviceEntry* entry(AudioDeviceID id) const;

    UserDefaults& m_defaults;
    QList<AudioDeviceEntry> m_availableDevices;
    std::optional<AudioDeviceID> m_selectedDeviceID;
    AudioInputMode m_inputMode = AudioInputMode::systemDefault;
    QList<PrioritizedDevice> m_prioritizedDevices;
    bool m_isRecordingActive = false;
    QTimer m_burst;  // gathers a burst of server events into one re-enumeration
    bool m_sourceListDirty = false;
    QString m_lastDefaultSource;
};

}  // namespace quillsong::audio
