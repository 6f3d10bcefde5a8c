#pragma once
// The plain-text report of the application, the machine, the settings that shape a
// dictation and the access the desktop grants, for the support e-mail and the head of
// the diagnostic log export. Built afresh on each call, on the main thread; it never
// fails: what cannot be read is shown as unknown.
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quillsong {

class UserDefaults;
class DictationPowerMode;
class CustomModelManager;
class PowerModeManager;
namespace audio {
class AudioDeviceManager;
}

// Where the report reads from. standard() gives the application's own sources; tests
// replace single members (a prepared root folder for /proc and /sys, fixed devices).
// `defaults` must be set.
struct SystemInfoSources {
    UserDefaults* defaults = nullptr;
    QString machineRoot = QStringLiteral("/");
    std::function<QDateTime()> now;
    std::function<std::optional<QString>()> currentAudioDevice;  // none: no device, or no name
    std::function<QStringList()> availableAudioDevices;
    std::function<QList<QPair<QString, QString>>()> customModels;  // (name, display name)
    std::function<std::optional<QString>()> activePowerMode;       // its name
    std::function<qsizetype()> powerModeCount;
    std::function<bool()> accessibilityGranted;
    std::function<bool()> screenCaptureGranted;
    std::function<QString()> microphoneAccess;  // "Granted", "Denied", ..., "Unknown"

    // The clock and the desktop's answers (accessibility, screen capture, the sound server).
    static SystemInfoSources desktop();
    // Those and the application's services; `powerMode` answers which Power Mode is
    // active (without one, none is).
    static SystemInfoSources standard(UserDefaults& defaults, const audio::AudioDeviceManager& devices,
                                      const CustomModelManager& customModels, const PowerModeManager& modes,
                                      const DictationPowerMode* powerMode = nullptr);
};

namespace SystemInfoService {
QString generateSystemInfoReport(const SystemInfoSources& sources);
}  // namespace SystemInfoService

}  // namespace quillsong
