#pragma once
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

#include "platform/async/monotonic_time.h"
#include "platform/notifications/toast_presenter.h"

namespace quillsong {

class DictationControl;
class EvdevKeyReader;
class KeyboardShortcuts;
class LastTranscriptionService;
class MiniRecorderShortcutManager;
class PowerModeControl;
class PowerModeShortcutManager;
class UserDefaults;
class X11InputMonitor;

// What the hotkey manager works with besides the dictation controller, handed over by
// the application; the services it has not built yet stay empty and their shortcuts
// do nothing.
struct HotkeyEnvironment {
    UserDefaults* defaults = nullptr;
    X11InputMonitor* monitor = nullptr;  // no X11: no global hotkeys
    // The input devices, read for the lone modifier keys in place of `monitor` (opt-in
    // on Wayland sessions: settings::readInputDevices).
    EvdevKeyReader* keyReader = nullptr;
    KeyboardShortcuts* shortcuts = nullptr;
    PowerModeControl* powerModes = nullptr;
    LastTranscriptionService* lastTranscription = nullptr;
    std::function<void()> showHistoryWindow;
    std::function<void()> playEscapeSound;  // at volume 0.3; called when sound feedback is on
    ToastPresenter* toasts = &ToastPresenter::logOnly();
    // Our time of receipt of a key, in seconds: judges the keys whose source gives no time.
    std::function<double()> clock = monotonicSeconds;
};

// Turns the recording hotkeys (two slots: a lone modifier key, a recorded shortcut or
// nothing) and the optional middle-button toggle into toggles of the recorder: a tap
// starts hands-free recording until the next press, a press held 0.5 s or longer
// stops the recording on release. Also binds the history shortcuts and keeps the
// recorder-only and Power Mode shortcut managers. Main thread only.
class HotkeyManager : public QObject {
    Q_OBJECT
public:
    enum class HotkeyOption {
        none,
        rightOption,
        leftOption,
        leftControl,
        rightControl,
        fn,
        rightCommand,
        rightShift,
        custom
    };

    static QString rawValue(HotkeyOption option);  // the stored text, e.g. "rightOption"
    static std::optional<HotkeyOption> fromRawValue(const QString& text);
    static QString displayName(HotkeyOption option);  // "Right Alt", ...
    static bool isModifierKey(HotkeyOption option);
    // False for fn, which X11 cannot see.
    static bool isAvailable(HotkeyOption option);
    static const char* xkbKeyName(HotkeyOption option);  // "RALT", ...; null for the others
    static quint32 evdevKeyCode(HotkeyOption option);    // KEY_RIGHTALT, ...; 0 for the others

    inline static const QString kToggleShortcut1 = QStringLiteral("toggleMiniRecorder");
    inline static const QString kToggleShortcut2 = QStringLiteral("toggleMiniRecorder2");
    inline static const QString kPasteLastTranscription = QStringLiteral("pasteLastTranscription");
    inline static const QString kPasteLastEnhancement = QStringLiteral("pasteLastEnhancement");
    inline static const QString kRetryLastTranscription = QStringLiteral("retryLastTranscription");
    inline static const QString kOpenHistoryWindow = QStringLiteral("openHistoryWindow");

    HotkeyManager(DictationControl& dictationController, HotkeyEnvironment environment, QObject* parent = nullptr);
    ~HotkeyManager() override;

    HotkeyOption selectedHotkey1() const { return m_selectedHotkey1; }
    HotkeyOption selectedHotkey2() const { return m_selectedHotkey2; }
    bool isMiddleClickToggleEnabled() const { return m_isMiddleClickToggleEnabled; }
    int middleClickActivationDelay() const { return m_middleClickActivationDelay; }
    void setSelectedHotkey1(HotkeyOption option);
    void setSelectedHotkey2(HotkeyOption option);
    void setMiddleClickToggleEnabled(bool enabled);
    void setMiddleClickActivationDelay(int milliseconds);

    bool isHotkeyConfigured() const;
    bool canProcessHotkey() const;

    // Tap-or-hold logic of the modifier-key hotkeys; times in seconds.
    void processKeyPress(bool isKeyDown, double eventTime);
    // The same for the recorded shortcuts, with a 0.5 s cooldown between accepted presses
    // measured on their own times; a press while the key is down is a repeat.
    void handleCustomShortcutKeyDown(double eventTime);
    void handleCustomShortcutKeyUp(double eventTime);
    // A recorder key from outside our key monitors (compositor bindings, the desktop's
    // shortcuts service); press and release may arrive late and in either order.
    void handleRecorderKey(bool down, double eventTime);
    void setupHotkeyMonitoring();  // removes every monitor, then installs them

    MiniRecorderShortcutManager& miniRecorderShortcutManager() const { return *m_miniRecorderShortcutManager; }
    // The registry the recorded hotkeys live in (the settings page edits them there).
    KeyboardShortcuts& shortcuts() const { return *m_env.shortcuts; }

    // True once the first setup, 0.1 s after the manager was made, has run.
    bool isArmed() const { return m_armed; }

Q_SIGNALS:
    void armed();  // once, when the first setup has run
    void selectedHotkey1Changed();
    void selectedHotkey2Changed();
    void middleClickSettingsChanged();

private:
    bool m_armed = false;
    void removeAllMonitoring();
    void installMonitoring();
    void setupModifierKeyMonitors();
    void setupCustomShortcutHandlers();
    void setupMiddleClickMonitors();
    void handleModifierKeyEvent(quint32 keycode, bool down, double time);
    void handleMiddleButton(int button, bool down);
    quint32 keycodeFor(HotkeyOption option) const;
    void requestToggle(const char* reason);
    void requestReleaseToggle(const char* reason);  // the end of a held press

    DictationControl& m_dictationController;
    HotkeyEnvironment m_env;
    HotkeyOption m_selectedHotkey1 = HotkeyOption::rightCommand;
    HotkeyOption m_selectedHotkey2 = HotkeyOption::none;
    bool m_isMiddleClickToggleEnabled = false;
    int m_middleClickActivationDelay = 200;

    std::unique_ptr<MiniRecorderShortcutManager> m_miniRecorderShortcutManager;
    std::unique_ptr<PowerModeShortcutManager> m_powerModeShortcutManager;

    QMetaObject::Connection m_modifierMonitor;
    QMetaObject::Connection m_middleClickMonitor;
    QTimer m_middleClickTimer;

    bool m_currentKeyState = false;
    std::optional<double> m_keyPressEventTime;
    bool m_isHandsFreeMode = false;
    std::optional<double> m_shortcutKeyPressEventTime;
    bool m_isShortcutHandsFreeMode = false;
    bool m_shortcutCurrentKeyState = false;
    std::optional<double> m_earlyRecorderKeyUp;       // a release that came before its press
    std::optional<double> m_lastShortcutTriggerTime;  // the last accepted press's own time

    static constexpr double kBriefPressThreshold = 0.5;
    static constexpr double kShortcutCooldown = 0.5;
    // How much earlier than its press a release that arrived first may be stamped.
    static constexpr double kReleaseOvertakeSlack = 0.25;
};

}  // namespace quillsong
