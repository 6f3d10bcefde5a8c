#include "audio/audio_device_manager.h"

#include "model/settings/settings_keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"
#include "platform/pulse/pulse_context.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <algorithm>

namespace quillsong::audio {
namespace {

const Log& audioDeviceManagerLog() {
    static const Log log("AudioDeviceManager");
    return log;
}

// Gap that closes a burst of server events (a plugged card announces several).
constexpr int kBurstMs = 100;

void postDeviceChanged() { NotificationCenter::defaultCenter().post(Notifications::audioDeviceChanged); }

QList<PrioritizedDevice> sortedByPriority(QList<PrioritizedDevice> list) {
    std::stable_sort(list.begin(), list.end(),
                     [](const PrioritizedDevice& a, const PrioritizedDevice& b) { return a.priority < b.priority; });
    return list;
}

}  // namespace

QString audioInputModeText(AudioInputMode mode) {
    switch (mode) {
    case AudioInputMode::systemDefault: return QStringLiteral("System Default");
    case AudioInputMode::custom: return QStringLiteral("Custom Device");
    case AudioInputMode::prioritized: return QStringLiteral("Prioritized");
    }
    return {};
}

std::optional<AudioInputMode> audioInputModeFromText(const QString& text) {
    for (auto mode : {AudioInputMode::systemDefault, AudioInputMode::custom, AudioInputMode::prioritized})
        if (audioInputModeText(mode) == text) return mode;
    return std::nullopt;
}

QByteArray AudioDeviceManager::encodePrioritizedDevices(const QList<PrioritizedDevice>& devices) {
    QJsonArray array;
    for (const auto& d : devices)
        array.append(QJsonObject{
            {QStringLiteral("id"), d.id}, {QStringLiteral("name"), d.name}, {QStringLiteral("priority"), d.priority}});
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QList<PrioritizedDevice>> AudioDeviceManager::decodePrioritizedDevices(const QByteArray& data) {
    QJsonParseError err;
    const auto doc = QJsonDocument::fromJson(data, &err);
    if (err.error != QJsonParseError::NoError || !doc.isArray()) return std::nullopt;
    QList<PrioritizedDevice> list;
    for (const auto& v : doc.array()) {
        const auto o = v.toObject();
        const auto id = o.value(QStringLiteral("id"));
        const auto name = o.value(QStringLiteral("name"));
        const auto priority = o.value(QStringLiteral("priority"));
        if (!v.isObject() || !id.isString() || !name.isString() || !priority.isDouble() ||
            priority.toDouble() != double(qint64(priority.toDouble())))
            return std::nullopt;  // one bad element discards the whole list
        list.append({id.toString(), name.toString(), int(priority.toDouble())});
    }
    return list;
}

AudioDeviceManager::AudioDeviceManager(UserDefaults& defaults) : m_defaults(defaults) {
    loadPrioritizedDevices();
    const auto mode = m_defaults.stringValue(settings::audioInputMode);
    m_inputMode =
        mode ? audioInputModeFromText(*mode).value_or(AudioInputMode::systemDefault) : AudioInputMode::systemDefault;
    QPointer<AudioDeviceManager> self(this);
    loadAvailableDevices([self] {
        if (self) self->restoreSavedDevice();
    });
    m_burst.setSingleShot(true);
    m_burst.setInterval(kBurstMs);
    connect(&m_burst, &QTimer::timeout, this, &AudioDeviceManager::handleDeviceListChange);
    auto& pulse = pulse::PulseContext::shared();
    connect(&pulse, &pulse::PulseContext::sourceListChanged, this, [this] {
        m_sourceListDirty = true;
        scheduleDeviceListChange();
    });
    connect(&pulse, &pulse::PulseContext::serverChanged, this, &AudioDeviceManager::scheduleDeviceListChange);
    m_lastDefaultSource = pulse::PulseDevices::defaultSourceName().value_or(QString());
}

AudioDeviceManager::~AudioDeviceManager() = default;

void AudioDeviceManager::scheduleDeviceListChange() {
    if (!m_burst.isActive()) m_burst.start();
}

void AudioDeviceManager::loadAvailableDevices(std::function<void()> completion) {
    QString error;
    const auto sources = pulse::PulseDevices::listSources(&error);
    if (!sources) {
        audioDeviceManagerLog().error(QStringLiteral("Error getting audio devices: %1").arg(error));
        return;
    }
    QList<AudioDeviceEntry> devices;
    for (const auto& s : *sources) devices.append({s.id, s.name, s.description});
    QPointer<AudioDeviceManager> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, devices, completion = std::move(completion)] {
            if (!self) return;
            self->m_availableDevices = devices;
            Q_EMIT self->availableDevicesChanged();
            if (self->m_selectedDeviceID && !self->isDeviceAvailable(*self->m_selectedDeviceID)) {
                audioDeviceManagerLog().error(
                    QStringLiteral("🎙️ Currently selected device is no longer available"));
                if (!self->m_isRecordingActive) {
                    if (self->m_inputMode == AudioInputMode::prioritized) self->selectHighestPriorityAvailableDevice();
                    else self->switchToFallbackDevice();
                }
            }
            if (completion) completion();
        },
        Qt::QueuedConnection);
}

void AudioDeviceManager::handleDeviceListChange() {
    const QString defaultSource = pulse::PulseDevices::defaultSourceName().value_or(QString());
    const bool defaultChanged = defaultSource != m_lastDefaultSource;
    m_lastDefaultSource = defaultSource;
    if (!m_sourceListDirty && !defaultChanged) return;  // a server event that changed nothing of ours
    m_sourceListDirty = false;
    audioDeviceManagerLog().notice(QStringLiteral("🎙️ Device list change detected"));
    QPointer<AudioDeviceManager> self(this);
    loadAvailableDevices([self] {
        if (!self) return;
        auto& m = *self;
        if (m.m_inputMode == AudioInputMode::systemDefault) {
            postDeviceChanged();
            return;
        }
        if (m.m_isRecordingActive) {
            if (!m.m_selectedDeviceID || m.isDeviceAvailable(*m.m_selectedDeviceID)) return;
            audioDeviceManagerLog().error(
                QStringLiteral("🎙️ Recording device %1 no longer available - requesting switch")
                    .arg(*m.m_selectedDeviceID));
            std::optional<AudioDeviceID> replacement;
            if (m.m_inputMode == AudioInputMode::prioritized) {
                replacement = m.highestPriorityListedDevice();
                if (!replacement)
                    audioDeviceManagerLog().error(
                        QStringLiteral("🎙️ No priority devices available, using fallback"));
            }
            if (!replacement) replacement = m.selectFallbackDevice();
            if (!replacement) {
                audioDeviceManagerLog().error(QStringLiteral("No audio input devices available!"));
                NotificationCenter::defaultCenter().post(Notifications::toggleMiniRecorder);
                return;
            }
            m.setSelected(replacement);
            NotificationCenter::defaultCenter().post(
                Notifications::audioDeviceSwitchRequired, {},
                {{Notifications::Keys::newDeviceID, QVariant::fromValue<quint32>(*replacement)}});
            return;
        }
        if (m.m_inputMode == AudioInputMode::prioritized) m.selectHighestPriorityAvailableDevice();
        else if (m.m_selectedDeviceID && !m.isDeviceAvailable(*m.m_selectedDeviceID)) m.switchToFallbackDevice();
    });
}

const AudioDeviceEntry* AudioDeviceManager::entry(AudioDeviceID id) const {
    for (const auto& d : m_availableDevices)
        if (d.id == id) return &d;
    return nullptr;
}

bool AudioDeviceManager::isDeviceAvailable(AudioDeviceID id) const { return entry(id) != nullptr; }

void AudioDeviceManager::setSelected(std::optional<AudioDeviceID> id) {
    if (m_selectedDeviceID == id) return;
    m_selectedDeviceID = id;
    Q_EMIT selectedDeviceIDChanged();
}

std::optional<QString> AudioDeviceManager::getDeviceName(AudioDeviceID id, DeviceProperty property) const {
    if (id == 0) return std::nullopt;
    const auto name = pulse::PulseDevices::nameForId(id);
    const auto source = name ? pulse::PulseDevices::sourceByName(*name) : std::nullopt;
    if (!source) {
        audioDeviceManagerLog().error(
            QStringLiteral("Failed to get device property %1 for device %2")
                .arg(property == DeviceProperty::name ? QStringLiteral("name") : QStringLiteral("uid"))
                .arg(id));
        return std::nullopt;
    }
    return property == DeviceProperty::name ? source->description : source->name;
}

std::optional<AudioDeviceID> AudioDeviceManager::getSystemDefaultInputDevice() const {
    const auto name = pulse::PulseDevices::defaultSourceName();
    const auto source = name ? pulse::PulseDevices::sourceByName(*name) : std::nullopt;
    if (!source || source->isMonitor) {  // a monitor as default input is no microphone
        audioDeviceManagerLog().error(
            QStringLiteral("Failed to get system default device: %1").arg(name.value_or(QStringLiteral("none"))));
        return std::nullopt;
    }
    return source->id;
}

std::optional<AudioDeviceID> AudioDeviceManager::selectFallbackDevice() const {
    for (const auto& d : m_availableDevices) {
        const auto source = pulse::PulseDevices::sourceByName(d.uid);
        if (source && source->formFactor == QLatin1String("internal")) return d.id;
    }
    if (m_availableDevices.isEmpty()) return std::nullopt;
    // Many machines have no built-in microphone: the first device is an ordinary choice.
    audioDeviceManagerLog().info(
        QStringLiteral("🎙️ No built-in device found, using: %1").arg(m_availableDevices.first().name));
    return m_availableDevices.first().id;
}

void AudioDeviceManager::switchToFallbackDevice() {
    audioDeviceManagerLog().notice(QStringLiteral("🎙️ Current device unavailable, selecting new device..."));
    if (const auto fallback = selectFallbackDevice()) {
        audioDeviceManagerLog().notice(
            QStringLiteral("🎙️ Auto-selecting new device: %1")
                .arg(getDeviceName(*fallback, DeviceProperty::name).value_or(QStringLiteral("Unknown Device"))));
        selectDevice(*fallback);
        return;
    }
    audioDeviceManagerLog().error(QStringLiteral("No input devices available!"));
    setSelected(std::nullopt);
    postDeviceChanged();
}

void AudioDeviceManager::selectDevice(AudioDeviceID id) {
    const auto* device = entry(id);
    if (!device) {
        audioDeviceManagerLog().error(QStringLiteral("Attempted to select unavailable device: %1").arg(id));
        switchToFallbackDevice();
        return;
    }
    QPointer<AudioDeviceManager> self(this);
    const QString uid = device->uid;
    QMetaObject::invokeMethod(
        this,
        [self, id, uid] {
            if (!self) return;
            self->setSelected(id);
            self->m_defaults.set(settings::selectedAudioDeviceUID, uid);
            postDeviceChanged();
        },
        Qt::QueuedConnection);
}

void AudioDeviceManager::restoreSavedDevice() {
    switch (m_inputMode) {
    case AudioInputMode::systemDefault:
        audioDeviceManagerLog().notice(QStringLiteral("🎙️ Using System Default mode"));
        return;
    case AudioInputMode::custom: {
        const auto uid = m_defaults.stringValue(settings::selectedAudioDeviceUID);
        if (!uid) {
            switchToFallbackDevice();
            return;
        }
        for (const auto& d : m_availableDevices)
            if (d.uid == *uid) {
                setSelected(d.id);
                return;
            }
        audioDeviceManagerLog().error(QStringLiteral("🎙️ Saved device UID %1 is no longer available").arg(*uid));
        m_defaults.removeObject(settings::selectedAudioDeviceUID);
        switchToFallbackDevice();
        return;
    }
    case AudioInputMode::prioritized: selectHighestPriorityAvailableDevice(); return;
    }
}

std::optional<AudioDeviceID> AudioDeviceManager::highestPriorityListedDevice() const {
    for (const auto& p : sortedByPriority(m_prioritizedDevices))
        for (const auto& d : m_availableDevices)
            if (d.uid == p.id) return d.id;
    return std::nullopt;
}

void AudioDeviceManager::selectHighestPriorityAvailableDevice() {
    for (const auto& p : sortedByPriority(m_prioritizedDevices))
        for (const auto& d : m_availableDevices)
            if (d.uid == p.id) {
                setSelected(d.id);
                audioDeviceManagerLog().notice(QStringLiteral("🎙️ Selected prioritized device: %1").arg(p.name));
                postDeviceChanged();
                return;
            }
    switchToFallbackDevice();
}

void AudioDeviceManager::selectInputMode(AudioInputMode mode) {
    m_inputMode = mode;
    m_defaults.set(settings::audioInputMode, audioInputModeText(mode));
    Q_EMIT inputModeChanged();
    if (mode == AudioInputMode::custom && !m_selectedDeviceID && !m_availableDevices.isEmpty())
        selectDevice(m_availableDevices.first().id);
    else if (mode == AudioInputMode::prioritized && !m_selectedDeviceID) selectHighestPriorityAvailableDevice();
    postDeviceChanged();
}

AudioDeviceID AudioDeviceManager::getCurrentDevice() const {
    switch (m_inputMode) {
    case AudioInputMode::systemDefault:
        if (const auto id = getSystemDefaultInputDevice()) return *id;
        break;
    case AudioInputMode::custom:
        if (m_selectedDeviceID && isDeviceAvailable(*m_selectedDeviceID)) return *m_selectedDeviceID;
        break;
    case AudioInputMode::prioritized:
        if (const auto id = highestPriorityListedDevice()) return *id;
        break;
    }
    return selectFallbackDevice().value_or(0);
}

void AudioDeviceManager::addPrioritizedDevice(const QString& uid, const QString& name) {
    for (const auto& p : m_prioritizedDevices)
        if (p.id == uid) return;
    int next = 0;
    for (const auto& p : m_prioritizedDevices) next = std::max(next, p.priority + 1);
    m_prioritizedDevices.append({uid, name, next});
    Q_EMIT prioritizedDevicesChanged();
    savePrioritizedDevices();
}

void AudioDeviceManager::removePrioritizedDevice(const QString& uid) {
    std::optional<AudioDeviceID> listed;
    for (const auto& d : m_availableDevices)
        if (d.uid == uid) {
            listed = d.id;
            break;
        }
    const bool wasSelected = listed == m_selectedDeviceID;
    m_prioritizedDevices.removeIf([&](const PrioritizedDevice& p) { return p.id == uid; });
    for (int i = 0; i < m_prioritizedDevices.size(); ++i) m_prioritizedDevices[i].priority = i;
    Q_EMIT prioritizedDevicesChanged();
    savePrioritizedDevices();
    if (wasSelected && m_inputMode == AudioInputMode::prioritized) selectHighestPriorityAvailableDevice();
}

void AudioDeviceManager::updatePriorities(const QList<PrioritizedDevice>& devices) {
    m_prioritizedDevices = devices;
    Q_EMIT prioritizedDevicesChanged();
    savePrioritizedDevices();
    if (m_inputMode == AudioInputMode::prioritized) selectHighestPriorityAvailableDevice();
    postDeviceChanged();
}

void AudioDeviceManager::loadPrioritizedDevices() {
    const auto data = m_defaults.dataValue(settings::prioritizedDevices);
    if (!data) return;
    if (auto list = decodePrioritizedDevices(*data)) m_prioritizedDevices = *list;
}

void AudioDeviceManager::savePrioritizedDevices() {
    m_defaults.set(settings::prioritizedDevices, encodePrioritizedDevices(m_prioritizedDevices));
}

}  // namespace quillsong::audio
