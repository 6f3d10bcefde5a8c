#pragma once
// Whether the things dictation relies on are in place: the sound server for the
// microphone, the accessibility bus for pasting at the cursor, an X11 session for
// reading the screen, and the recorded main shortcut. Re-checked whenever the
// application becomes active; every published value is assigned on a later turn of
// the event loop. Main thread only.
#include "platform/x11/x11_session.h"

#include <QObject>

namespace quillsong {

class KeyboardShortcuts;

enum class MicrophoneStatus { notDetermined, restricted, denied, authorized };

class PermissionManager : public QObject {
    Q_OBJECT
public:
    explicit PermissionManager(KeyboardShortcuts& shortcuts, QObject* parent = nullptr);
    ~PermissionManager() override;

    MicrophoneStatus audioPermissionStatus() const { return m_audioPermissionStatus; }
    bool isAccessibilityEnabled() const { return m_isAccessibilityEnabled; }
    bool isScreenRecordingEnabled() const { return m_isScreenRecordingEnabled; }
    bool isKeyboardShortcutSet() const { return m_isKeyboardShortcutSet; }
    // What this X11 session gives (all false on a Wayland session); checked with the rest.
    const X11Abilities& x11Abilities() const { return m_x11Abilities; }

    void applicationDidBecomeActive();
    void checkAccessibility();
    void checkScreenRecording();
    void checkMicrophone();
    void checkKeyboardShortcut();
    void checkX11Session();
    // The sound server decides; there is no prompt: this checks again.
    void requestMicrophonePermission();
    // An X11 session may read the screen without asking; nothing to request.
    void requestScreenRecordingPermission();

    // The checks themselves, run at once.
    static MicrophoneStatus currentMicrophoneStatus();  // sound server reachable: authorized
    static bool accessibilityTrusted();                 // bus answers and toolkit accessibility is on
    static bool screenCaptureAvailable();               // an X display (XWayland's too) opens
    static X11Abilities currentX11Abilities();

Q_SIGNALS:
    void changed();

private:
    template <class T>
    void assignLater(T PermissionManager::*field, T value);

    KeyboardShortcuts& m_shortcuts;
    MicrophoneStatus m_audioPermissionStatus;
    bool m_isAccessibilityEnabled = false;
    bool m_isScreenRecordingEnabled = false;
    bool m_isKeyboardShortcutSet = false;
    X11Abilities m_x11Abilities;
};

}  // namespace quillsong
