#include "ui/settings/permission_manager.h"

#include "enhancement/screen_capture_service.h"
#include "input/hotkey_manager.h"
#include "input/keyboard_shortcuts.h"
#include "platform/atspi/accessibility_status.h"
#include "platform/pulse/pulse_devices.h"

#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

namespace quillsong {

PermissionManager::PermissionManager(KeyboardShortcuts& shortcuts, QObject* parent)
    : QObject(parent), m_shortcuts(shortcuts), m_audioPermissionStatus(currentMicrophoneStatus()) {
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) applicationDidBecomeActive();
    });
    applicationDidBecomeActive();
}

PermissionManager::~PermissionManager() = default;

template <class T>
void PermissionManager::assignLater(T PermissionManager::*field, T value) {
    QTimer::singleShot(0, this, [this, field, value] {
        this->*field = value;
        Q_EMIT changed();
    });
}

void PermissionManager::applicationDidBecomeActive() {
    checkAccessibility();
    checkScreenRecording();
    checkMicrophone();
    checkKeyboardShortcut();
    checkX11Session();
}

void PermissionManager::checkAccessibility() {
    assignLater(&PermissionManager::m_isAccessibilityEnabled, accessibilityTrusted());
}

void PermissionManager::checkScreenRecording() {
    QTimer::singleShot(0, this, [this] {
        m_isScreenRecordingEnabled = screenCaptureAvailable();
        Q_EMIT changed();
    });
}

void PermissionManager::checkMicrophone() {
    QTimer::singleShot(0, this, [this] {
        m_audioPermissionStatus = currentMicrophoneStatus();
        Q_EMIT changed();
    });
}

void PermissionManager::checkKeyboardShortcut() {
    QTimer::singleShot(0, this, [this] {
        m_isKeyboardShortcutSet = m_shortcuts.hasShortcut(HotkeyManager::kToggleShortcut1);
        Q_EMIT changed();
    });
}

void PermissionManager::checkX11Session() {
    QTimer::singleShot(0, this, [this] {
        m_x11Abilities = currentX11Abilities();
        Q_EMIT changed();
    });
}

X11Abilities PermissionManager::currentX11Abilities() {
    X11Abilities abilities = X11Session::probeDisplay();
    if (!abilities.display) return abilities;
    abilities.accessibilityBus = accessibilityTrusted();
    for (const QString& language : ScreenCaptureService::installedRecognitionLanguages())
        if (language != QLatin1String("osd") && language != QLatin1String("equ"))  // no languages of text
            abilities.ocrLanguages << language;
    return abilities;
}

void PermissionManager::requestMicrophonePermission() {
    const bool granted = currentMicrophoneStatus() == MicrophoneStatus::authorized;
    assignLater(&PermissionManager::m_audioPermissionStatus,
                granted ? MicrophoneStatus::authorized : MicrophoneStatus::denied);
}

void PermissionManager::requestScreenRecordingPermission() {}

MicrophoneStatus PermissionManager::currentMicrophoneStatus() {
    return pulse::PulseDevices::listSources() ? MicrophoneStatus::authorized : MicrophoneStatus::denied;
}

bool PermissionManager::accessibilityTrusted() { return AccessibilityStatus::queryEnabled(); }

// The capture's own test: on Wayland XWayland's display answers for the X11 windows.
bool PermissionManager::screenCaptureAvailable() { return ScreenCaptureService::hasCaptureAccess(); }

}  // namespace quillsong
