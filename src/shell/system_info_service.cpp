/*
 * Produces a plain-text report of the machine, the settings and the state of audio, modes and
 * permissions. Live facts come through the functions in SystemInfoSources, which standard()
 * connects to the application's shared managers, while settings are read straight from the user
 * defaults. The report function walks through fixed sections in order, and small helpers turn
 * stored values into readable text with a fallback for missing ones. Nothing is cached, so each
 * report asks the sources again.
 */
#include "shell/system_info_service.h"

#include "audio/audio_device_manager.h"
#include "cloud/custom_model_manager.h"
#include "dictation/dictation_seams.h"
#include "input/hotkey_manager.h"
#include "model/catalog/predefined_models.h"
#include "platform/atspi/accessibility_status.h"
#include "model/settings/settings_keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/pulse/pulse_context.h"
#include "platform/sysinfo/machine_info.h"
#include "power_mode/power_mode_manager.h"

#include <QGuiApplication>
#include <QLocale>

namespace quillsong {
namespace {

QString onOff(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// The shortest text that reads back as the same double, always with a decimal point.
QString shortestDecimal(double value) {
    // 2 gives "2" and becomes "2.0", while 0.5 stays as it is. The tests for e, n and i keep the
    // suffix off exponents such as "1e+20" and off "inf" and "nan".
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(u'.') && !text.contains(u'e') && !text.contains(u'n') && !text.contains(u'i'))
        text += QStringLiteral(".0");
    return text;
}

// A missing key, an unknown stored value and an explicit "none" all end in the fallback, so the
// report does not tell them apart.
QString hotkeyLabel(const UserDefaults& defaults, const QString& key, const QString& fallback) {
    const auto option = HotkeyManager::fromRawValue(defaults.stringValue(key).value_or(QString()));
    if (!option || *option == HotkeyManager::HotkeyOption::none) return fallback;
    return HotkeyManager::displayName(*option);
}

// Looks up the stored name among the predefined models first, then the custom ones, so a
// predefined model wins if both share a name. A name found in neither, such as that of a custom
// model since removed, is printed as stored.
QString selectedModel(const UserDefaults& defaults, const SystemInfoSources& sources) {
    const std::optional<QString> name = defaults.stringValue(settings::currentTranscriptionModel);
    if (!name) return QStringLiteral("No model selected");
    for (const TranscriptionModel& model : PredefinedModels::models())
        if (model.name() == *name) return model.displayName();
    if (sources.customModels)
        for (const auto& [modelName, displayName] : sources.customModels())
            if (modelName == *name) return displayName;
    return *name;
}

// The model is stored under a key of its own for each provider, so the provider has to be read
// first. With provider "X" and no model, or an empty one, the result is "Default (X)".
QString aiModel(const UserDefaults& defaults) {
    const std::optional<QString> provider = defaults.stringValue(settings::selectedAIProvider);
    if (!provider) return QStringLiteral("None selected");
    const std::optional<QString> model = defaults.stringValue(settings::selectedModel(*provider));
    if (model && !model->isEmpty()) return *model;
    return QStringLiteral("Default (") + *provider + u')';
}

// Only the two known non-default modes pass through; a missing or unfamiliar value reads as the
// system default.
QString inputMode(const UserDefaults& defaults) {
    const QString mode = defaults.stringValue(settings::audioInputMode).value_or(QString());
    if (mode == u"Custom Device" || mode == u"Prioritized") return mode;
    return QStringLiteral("System Default");
}

// Hotkeys and paste need X11; under a Wayland compositor they reach XWayland windows only.
QString desktopSession() {
    // This is the Qt platform plugin in use, not the session type. An xcb application with
    // WAYLAND_DISPLAY set is therefore reported as running through XWayland, and a plugin such as
    // "offscreen" appears under its own name.
    const QString platform = QGuiApplication::platformName();
    const bool wayland = qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
    if (platform == u"xcb") return wayland ? QStringLiteral("X11 (XWayland)") : QStringLiteral("X11");
    if (platform.startsWith(u"wayland")) return QStringLiteral("Wayland");
    return platform;
}

QString granted(bool yes) { return yes ? QStringLiteral("Granted") : QStringLiteral("Not Granted"); }

}  // namespace

// The functions run only when a report is made, not here. The power mode pointer is captured as it
// is, so its object must outlive the returned sources; null is allowed and means no active mode.
SystemInfoSources SystemInfoSources::standard(const DictationPowerMode* powerMode) {
    SystemInfoSources s;
    s.defaults = &UserDefaults::standard();
    s.now = [] { return QDateTime::currentDateTime(); };
    s.currentAudioDevice = []() -> std::optional<QString> {
        auto& manager = audio::AudioDeviceManager::shared();
        const audio::AudioDeviceID id = manager.getCurrentDevice();
        // Id 0 stands for no device; the report then prints "Unknown".
        if (id == 0) return std::nullopt;
        return manager.getDeviceName(id, audio::AudioDeviceManager::DeviceProperty::name);
    };
    s.availableAudioDevices = [] {
        QStringList names;
        for (const audio::AudioDeviceEntry& device : audio::AudioDeviceManager::shared().availableDevices())
            names << device.name;
        return names;
    };
    s.customModels = [] {
        QList<QPair<QString, QString>> models;
        // The order within the pair matters: selectedModel compares the first text with the stored
        // name and shows the second.
        for (const CustomCloudModel& model : CustomModelManager::shared().customModels())
            models.append({model.name, model.displayName});
        return models;
    };
    s.activePowerMode = [powerMode]() -> std::optional<QString> {
        if (!powerMode) return std::nullopt;
        const std::optional<ActivePowerMode> active = powerMode->activeConfiguration();
        if (!active) return std::nullopt;
        return active->name;
    };
    s.powerModeCount = [] { return PowerModeManager::shared().configurations().size(); };
    s.accessibilityGranted = [] { return AccessibilityStatus::queryEnabled(); };
    // Window text is captured from the X server; a Wayland compositor gives no such access.
    s.screenCaptureGranted = [] { return QGuiApplication::platformName() == u"xcb"; };
    // The sound server decides who may record: reaching it is the grant.
    s.microphoneAccess = [] {
        // A failed connection does not prove that recording is denied, hence "Unknown" rather than
        // "Not Granted".
        return pulse::PulseContext::shared().ensureConnected() ? QStringLiteral("Granted") : QStringLiteral("Unknown");
    };
    return s;
}

QString SystemInfoService::generateSystemInfoReport() {
    return generateSystemInfoReport(SystemInfoSources::standard());
}

// Every function in the sources may be left empty and is tested before its call, since calling an
// empty std::function throws. Without a defaults pointer the standard store is used, so even
// default-constructed sources give a full report.
QString SystemInfoService::generateSystemInfoReport(const SystemInfoSources& s) {
    const UserDefaults& d = s.defaults ? *s.defaults : UserDefaults::standard();
    const sysinfo::MachineInfo machine = sysinfo::readMachineInfo(s.machineRoot);
    const QDateTime now = s.now ? s.now() : QDateTime::currentDateTime();
    // Affects only the date and time of the "Generated" line; the headings and labels stay English
    // whatever the system language.
    const QLocale locale = QLocale::system();

    QStringList lines;
    // Puts an empty line before each heading, so sections need no separator of their own.
    auto section = [&lines](const char* heading) { lines << QString() << QString::fromLatin1(heading); };
    // Labels bring their own colon and space; the value is appended directly.
    auto line = [&lines](const char* label, const QString& value) { lines << QString::fromUtf8(label) + value; };

    lines << QStringLiteral("=== QUILLSONG SYSTEM INFORMATION ===");
    line("Generated: ",
         locale.toString(now.date(), QLocale::LongFormat) + u' ' + locale.toString(now.time(), QLocale::ShortFormat));

    section("APP INFORMATION:");
    line("App Version: ", QStringLiteral(QUILLSONG_VERSION));
    line("Build Version: ", QStringLiteral(QUILLSONG_VERSION));

    section("OPERATING SYSTEM:");
    line("OS Version: ", machine.operatingSystem);
    line("Kernel: ", machine.kernel);
    line("Desktop Session: ", desktopSession());

    section("HARDWARE INFORMATION:");
    line("Device Model: ", machine.deviceModel);
    line("CPU: ", machine.cpu);
    // An unreadable size is an empty optional and must be tested before it is dereferenced.
    line("Memory: ", machine.memoryBytes ? sysinfo::formatMemorySize(*machine.memoryBytes) : QStringLiteral("Unknown"));
    line("Architecture: ", sysinfo::buildArchitecture());

    section("AUDIO SETTINGS:");
    line("Input Mode: ", inputMode(d));
    const std::optional<QString> device = s.currentAudioDevice ? s.currentAudioDevice() : std::nullopt;
    // A device that is found but has an empty name is treated like no device.
    line("Current Audio Device: ", device && !device->isEmpty() ? *device : QStringLiteral("Unknown"));
    const QStringList devices = s.availableAudioDevices ? s.availableAudioDevices() : QStringList();
    line("Available Audio Devices: ",
         devices.isEmpty() ? QStringLiteral("None detected") : devices.join(QStringLiteral(", ")));

    section("HOTKEY SETTINGS:");
    // The primary key falls back to the right command key's display name, even if the stored
    // choice is "none"; the secondary one falls back to "None".
    line("Primary Hotkey: ", hotkeyLabel(d, settings::selectedHotkey1,
                                         HotkeyManager::displayName(HotkeyManager::HotkeyOption::rightCommand)));
    line("Secondary Hotkey: ", hotkeyLabel(d, settings::selectedHotkey2, QStringLiteral("None")));

    section("TRANSCRIPTION SETTINGS:");
    line("Selected Model: ", selectedModel(d, s));
    line("Selected Language: ", d.stringValue(settings::selectedLanguage).value_or(QStringLiteral("en")));
    line("AI Processing: ",
         d.boolValue(settings::isAIEnhancementEnabled) ? QStringLiteral("Enabled") : QStringLiteral("Disabled"));
    line("AI Provider: ", d.stringValue(settings::selectedAIProvider).value_or(QStringLiteral("None selected")));
    line("AI Model: ", aiModel(d));

    section("UI SETTINGS:");
    // Shows the stored choice, not the mode in force: on a desktop without a tray MenuBarManager
    // keeps a stored true but leaves the mode off.
    line("Tray Icon Only: ", onOff(d.boolValue(settings::isMenuBarOnly)));

    section("CLIPBOARD & PASTE SETTINGS:");
    line("Copy to Clipboard: ", onOff(d.boolValue(settings::copyToClipboard)));
    // A stored delay of 2 prints as "2.0s".
    line("Clipboard Restore Delay: ", shortestDecimal(d.doubleValue(settings::clipboardRestoreDelay)) + u's');

    section("QUILL MODES:");
    const std::optional<QString> active = s.activePowerMode ? s.activePowerMode() : std::nullopt;
    line("Active Mode: ", active.value_or(QStringLiteral("None")));
    line("Total Modes: ", QString::number(s.powerModeCount ? s.powerModeCount() : 0));

    section("DATA CLEANUP SETTINGS:");
    line("Auto-Delete Transcriptions: ", onOff(d.boolValue(settings::isTranscriptionCleanupEnabled)));
    line("Transcription Retention: ",
         QString::number(d.integerValue(settings::transcriptionRetentionMinutes)) + QStringLiteral(" minutes"));
    line("Auto-Delete Audio Files: ", onOff(d.boolValue(settings::isAudioCleanupEnabled)));
    line("Audio Retention Period: ",
         QString::number(d.integerValue(settings::audioRetentionPeriod)) + QStringLiteral(" days"));

    section("PERMISSIONS:");
    // A missing check counts as "Not Granted" here and on the next line, whereas a missing
    // microphone source gives "Unknown".
    line("Accessibility: ", granted(s.accessibilityGranted && s.accessibilityGranted()));
    line("Screen Recording: ", granted(s.screenCaptureGranted && s.screenCaptureGranted()));
    line("Microphone: ", s.microphoneAccess ? s.microphoneAccess() : QStringLiteral("Unknown"));

    // The text has no closing line break; a caller that appends to it must add one.
    return lines.join(u'\n');
}

}  // namespace quillsong
