#include "input/hotkey_manager.h"

#include "input/dictation_control.h"
#include "input/keyboard_shortcuts.h"
#include "input/last_transcription_service.h"
#include "input/mini_recorder_shortcut_manager.h"
#include "input/power_mode_shortcut_manager.h"
#include "model/settings/settings_keys.h"
#include "platform/notifications/notification_center.h"
#include "platform/notifications/toast_presenter.h"
#include "platform/defaults/user_defaults.h"
#include "platform/evdev/evdev_key_reader.h"
#include "platform/log/log.h"
#include "platform/x11/x11_input_monitor.h"
#include "platform/xtest/xtest_keyboard.h"

#include <QPointer>

#include <cmath>
#include <utility>

namespace quillsong {
namespace {
const Log& hotkeyManagerLog() {
    static const Log log("HotkeyManager");
    return log;
}

struct OptionInfo {
    HotkeyManager::HotkeyOption option;
    const char* raw;
    const char* label;
    const char* xkbName;
    quint32 fallbackKeycode;  // X key code (evdev code + 8) when the server names no keys
};
constexpr OptionInfo kOptions[] = {
    {HotkeyManager::HotkeyOption::none, "none", "None", nullptr, 0},
    {HotkeyManager::HotkeyOption::rightOption, "rightOption", "Right Alt", "RALT", 108},
    {HotkeyManager::HotkeyOption::leftOption, "leftOption", "Left Alt", "LALT", 64},
    {HotkeyManager::HotkeyOption::leftControl, "leftControl", "Left Control", "LCTL", 37},
    {HotkeyManager::HotkeyOption::rightControl, "rightControl", "Right Control", "RCTL", 105},
    {HotkeyManager::HotkeyOption::fn, "fn", "Fn (not available on Linux)", nullptr, 0},
    {HotkeyManager::HotkeyOption::rightCommand, "rightCommand", "Right Super", "RWIN", 134},
    {HotkeyManager::HotkeyOption::rightShift, "rightShift", "Right Shift", "RTSH", 62},
    {HotkeyManager::HotkeyOption::custom, "custom", "Custom", nullptr, 0},
};
const OptionInfo& info(HotkeyManager::HotkeyOption option) { return kOptions[int(option)]; }
}  // namespace

QString HotkeyManager::rawValue(HotkeyOption option) { return QString::fromLatin1(info(option).raw); }

std::optional<HotkeyManager::HotkeyOption> HotkeyManager::fromRawValue(const QString& text) {
    for (const OptionInfo& o : kOptions)
        if (text == QLatin1String(o.raw)) return o.option;
    return std::nullopt;
}

QString HotkeyManager::displayName(HotkeyOption option) { return QString::fromUtf8(info(option).label); }

bool HotkeyManager::isModifierKey(HotkeyOption option) {
    return option != HotkeyOption::none && option != HotkeyOption::custom;
}

bool HotkeyManager::isAvailable(HotkeyOption option) { return option != HotkeyOption::fn; }

const char* HotkeyManager::xkbKeyName(HotkeyOption option) { return info(option).xkbName; }

quint32 HotkeyManager::evdevKeyCode(HotkeyOption option) {
    const quint32 x = info(option).fallbackKeycode;
    return x ? x - 8 : 0;
}

HotkeyManager::HotkeyManager(DictationControl& dictationController, HotkeyEnvironment environment, QObject* parent)
    : QObject(parent), m_dictationController(dictationController), m_env(std::move(environment)) {
    Q_ASSERT(m_env.defaults && m_env.shortcuts);
    if (!m_env.clock) m_env.clock = monotonicSeconds;
    UserDefaults& defaults = *m_env.defaults;
    m_selectedHotkey1 = fromRawValue(defaults.stringValue(settings::selectedHotkey1).value_or(QString()))
                            .value_or(HotkeyOption::rightCommand);
    m_selectedHotkey2 =
        fromRawValue(defaults.stringValue(settings::selectedHotkey2).value_or(QString())).value_or(HotkeyOption::none);
    m_isMiddleClickToggleEnabled = defaults.boolValue(settings::isMiddleClickToggleEnabled);
    m_middleClickActivationDelay = int(defaults.integerValue(settings::middleClickActivationDelay));
    if (m_env.monitor && !m_env.monitor->isAvailable()) m_env.monitor = nullptr;

    m_miniRecorderShortcutManager = std::make_unique<MiniRecorderShortcutManager>(
        m_dictationController,
        MiniRecorderShortcutManager::Environment{m_env.defaults, m_env.shortcuts, m_env.powerModes,
                                                 m_env.playEscapeSound, m_env.toasts});
    m_powerModeShortcutManager =
        std::make_unique<PowerModeShortcutManager>(m_dictationController, *m_env.shortcuts, m_env.powerModes);

    KeyboardShortcuts& shortcuts = *m_env.shortcuts;
    QPointer<HotkeyManager> self(this);
    shortcuts.onKeyUp(kPasteLastTranscription, [self] {
        if (self && self->m_env.lastTranscription) self->m_env.lastTranscription->pasteLastTranscription();
    });
    shortcuts.onKeyUp(kPasteLastEnhancement, [self] {
        if (self && self->m_env.lastTranscription) self->m_env.lastTranscription->pasteLastEnhancement();
    });
    shortcuts.onKeyUp(kRetryLastTranscription, [self] {
        if (self && self->m_env.lastTranscription) self->m_env.lastTranscription->retryLastTranscription();
    });
    shortcuts.onKeyUp(kOpenHistoryWindow, [self] {
        if (self && self->m_env.showHistoryWindow) self->m_env.showHistoryWindow();
    });

    // Compositor bindings and the desktop's shortcuts service deliver press and release
    // apart from our key monitors: they take the recorded-shortcut path (tap or hold).
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // Tap or hold is judged on the source's own times where it gives them, so a slow
    // delivery cannot turn a tap into a hold; a time of 0 (or none) is no time: then
    // the time of receipt counts.
    const auto eventTime = [this](const Notification& n) {
        const QVariant stamp = n.userInfo.value(Notifications::Keys::eventTime);
        const double time = stamp.isValid() ? stamp.toDouble() : 0.0;
        return std::isfinite(time) && time > 0 ? time : m_env.clock();
    };
    center.addObserver(Notifications::recorderKeyDown, this,
                       [this, eventTime](const Notification& n) { handleRecorderKey(true, eventTime(n)); });
    center.addObserver(Notifications::recorderKeyUp, this,
                       [this, eventTime](const Notification& n) { handleRecorderKey(false, eventTime(n)); });

    m_middleClickTimer.setSingleShot(true);
    connect(&m_middleClickTimer, &QTimer::timeout, this, [this] {
        if (m_isMiddleClickToggleEnabled && canProcessHotkey()) requestToggle("middle click");
    });

    if (!m_env.monitor && !m_env.keyReader) {
        static bool told = false;  // once per process
        if (!told && !XTestKeyboard::shared().isAvailable()) {
            told = true;
            m_env.toasts->showNotification(
                QStringLiteral("This desktop does not pass key presses to Quillsong. Bind a desktop shortcut to "
                               "\"quillsong --toggle-recorder\", or two to \"quillsong --recorder-press\" "
                               "and \"quillsong --recorder-release\" for push-to-talk (Settings, Permissions "
                               "tells what else works here)."),
                NotificationType::warning, 8.0);
        }
    }
    // The first setup resets nothing: a recorder key from outside may already be down.
    QTimer::singleShot(100, this, [this] {
        installMonitoring();
        m_armed = true;
        hotkeyManagerLog().info(QStringLiteral("Hotkeys armed"));
        Q_EMIT armed();
    });
}

HotkeyManager::~HotkeyManager() {
    removeAllMonitoring();
    for (const QString& name :
         {kPasteLastTranscription, kPasteLastEnhancement, kRetryLastTranscription, kOpenHistoryWindow})
        m_env.shortcuts->removeHandlers(name);
}

void HotkeyManager::setSelectedHotkey1(HotkeyOption option) {
    m_selectedHotkey1 = option;
    m_env.defaults->set(settings::selectedHotkey1, rawValue(option));
    setupHotkeyMonitoring();
    Q_EMIT selectedHotkey1Changed();
}

void HotkeyManager::setSelectedHotkey2(HotkeyOption option) {
    if (option == HotkeyOption::none) m_env.shortcuts->reset(kToggleShortcut2);
    m_selectedHotkey2 = option;
    m_env.defaults->set(settings::selectedHotkey2, rawValue(option));
    setupHotkeyMonitoring();
    Q_EMIT selectedHotkey2Changed();
}

void HotkeyManager::setMiddleClickToggleEnabled(bool enabled) {
    m_isMiddleClickToggleEnabled = enabled;
    m_env.defaults->set(settings::isMiddleClickToggleEnabled, enabled);
    setupHotkeyMonitoring();
    Q_EMIT middleClickSettingsChanged();
}

void HotkeyManager::setMiddleClickActivationDelay(int milliseconds) {
    m_middleClickActivationDelay = milliseconds;
    m_env.defaults->set(settings::middleClickActivationDelay, milliseconds);
    Q_EMIT middleClickSettingsChanged();
}

bool HotkeyManager::isHotkeyConfigured() const {
    const KeyboardShortcuts& s = *m_env.shortcuts;
    return (m_selectedHotkey1 != HotkeyOption::custom || s.hasShortcut(kToggleShortcut1)) &&
           (m_selectedHotkey2 != HotkeyOption::custom || s.hasShortcut(kToggleShortcut2));
}

bool HotkeyManager::canProcessHotkey() const {
    switch (m_dictationController.recordingState()) {
    case RecordingState::transcribing:
    case RecordingState::enhancing:
    case RecordingState::busy: return false;
    default: return true;
    }
}

void HotkeyManager::requestToggle(const char* reason) {
    hotkeyManagerLog().notice(QString::fromLatin1(reason));
    m_dictationController.handleToggleMiniRecorder();
}

void HotkeyManager::requestReleaseToggle(const char* reason) {
    hotkeyManagerLog().notice(QString::fromLatin1(reason));
    m_dictationController.handleHeldKeyReleased();
}

void HotkeyManager::setupHotkeyMonitoring() {
    removeAllMonitoring();
    installMonitoring();
}

void HotkeyManager::installMonitoring() {
    setupModifierKeyMonitors();
    setupCustomShortcutHandlers();
    setupMiddleClickMonitors();
}

void HotkeyManager::removeAllMonitoring() {
    disconnect(m_modifierMonitor);
    disconnect(m_middleClickMonitor);
    m_middleClickTimer.stop();
    m_env.shortcuts->removeHandlers(kToggleShortcut1);
    m_env.shortcuts->removeHandlers(kToggleShortcut2);
    m_currentKeyState = false;
    m_keyPressEventTime.reset();
    m_isHandsFreeMode = false;
    m_shortcutCurrentKeyState = false;
    m_shortcutKeyPressEventTime.reset();
    m_isShortcutHandsFreeMode = false;
}

quint32 HotkeyManager::keycodeFor(HotkeyOption option) const {
    const OptionInfo& o = info(option);
    if (!o.xkbName || !m_env.monitor) return 0;
    const quint32 named = m_env.monitor->keycodeForKeyName(o.xkbName);
    return named ? named : o.fallbackKeycode;
}

void HotkeyManager::setupModifierKeyMonitors() {
    if (m_env.keyReader) {
        const quint32 code1 = isModifierKey(m_selectedHotkey1) ? evdevKeyCode(m_selectedHotkey1) : 0;
        const quint32 code2 = isModifierKey(m_selectedHotkey2) ? evdevKeyCode(m_selectedHotkey2) : 0;
        QSet<quint32> watched;
        for (const quint32 code : {code1, code2})
            if (code) watched.insert(code);
        m_env.keyReader->setWatchedKeys(watched);
        if (watched.isEmpty()) return;
        m_modifierMonitor =
            connect(m_env.keyReader, &EvdevKeyReader::key, this, [this, watched](quint32 code, bool down, double time) {
                if (watched.contains(code)) handleModifierKeyEvent(code, down, time);
            });
        return;
    }
    if (!m_env.monitor || (!isModifierKey(m_selectedHotkey1) && !isModifierKey(m_selectedHotkey2))) return;
    const quint32 code1 = isModifierKey(m_selectedHotkey1) ? keycodeFor(m_selectedHotkey1) : 0;
    const quint32 code2 = isModifierKey(m_selectedHotkey2) ? keycodeFor(m_selectedHotkey2) : 0;
    m_modifierMonitor = connect(m_env.monitor, &X11InputMonitor::rawKey, this,
                                [this, code1, code2](quint32 keycode, bool down, double time) {
                                    if ((code1 && keycode == code1) || (code2 && keycode == code2))
                                        handleModifierKeyEvent(keycode, down, time);
                                });
}

void HotkeyManager::handleModifierKeyEvent(quint32, bool down, double time) { processKeyPress(down, time); }

void HotkeyManager::processKeyPress(bool isKeyDown, double eventTime) {
    if (isKeyDown == m_currentKeyState) return;
    m_currentKeyState = isKeyDown;
    if (isKeyDown) {
        m_keyPressEventTime = eventTime;
        if (m_isHandsFreeMode) {
            m_isHandsFreeMode = false;
            if (canProcessHotkey()) requestToggle("processKeyPress: toggling mini recorder (hands-free toggle)");
        } else if (!m_dictationController.isMiniRecorderVisible() && canProcessHotkey()) {
            requestToggle("processKeyPress: toggling mini recorder (key down while not visible)");
        }
        return;
    }
    if (!m_keyPressEventTime) return;
    if (eventTime - *m_keyPressEventTime < kBriefPressThreshold) {
        m_isHandsFreeMode = true;
        m_keyPressEventTime.reset();
    } else if (canProcessHotkey()) {
        requestReleaseToggle("processKeyPress: toggling mini recorder (key up long press)");
        m_keyPressEventTime.reset();
    }
}

void HotkeyManager::setupCustomShortcutHandlers() {
    KeyboardShortcuts& s = *m_env.shortcuts;
    QPointer<HotkeyManager> self(this);
    for (const auto& [option, name] :
         {std::pair{m_selectedHotkey1, kToggleShortcut1}, std::pair{m_selectedHotkey2, kToggleShortcut2}}) {
        if (option != HotkeyOption::custom) continue;
        s.onKeyDown(name, [self] {
            if (self) self->handleCustomShortcutKeyDown(self->m_env.clock());
        });
        s.onKeyUp(name, [self] {
            if (self) self->handleCustomShortcutKeyUp(self->m_env.clock());
        });
    }
}

void HotkeyManager::handleCustomShortcutKeyDown(double eventTime) {
    if (m_shortcutCurrentKeyState) return;  // the key is down already: a repeat
    m_shortcutCurrentKeyState = true;
    // The cooldown is measured between the presses' own times, so a press that comes
    // late is judged by when the key went down, not by when its news arrived. A press
    // within it is refused whole: its release does nothing either.
    if (m_lastShortcutTriggerTime && std::abs(eventTime - *m_lastShortcutTriggerTime) < kShortcutCooldown) {
        m_shortcutKeyPressEventTime.reset();
        return;
    }
    m_lastShortcutTriggerTime = eventTime;
    m_shortcutKeyPressEventTime = eventTime;
    if (m_isShortcutHandsFreeMode) {
        m_isShortcutHandsFreeMode = false;
        if (canProcessHotkey())
            requestToggle("handleCustomShortcutKeyDown: toggling mini recorder (hands-free toggle)");
    } else if (!m_dictationController.isMiniRecorderVisible() && canProcessHotkey()) {
        requestToggle("handleCustomShortcutKeyDown: toggling mini recorder (key down while not visible)");
    }
}

void HotkeyManager::handleCustomShortcutKeyUp(double eventTime) {
    if (!m_shortcutCurrentKeyState) return;
    m_shortcutCurrentKeyState = false;
    if (m_shortcutKeyPressEventTime) {
        if (eventTime - *m_shortcutKeyPressEventTime < kBriefPressThreshold) {
            m_isShortcutHandsFreeMode = true;
        } else {
            if (!canProcessHotkey()) return;
            requestReleaseToggle("handleCustomShortcutKeyUp: toggling mini recorder (key up long press)");
        }
    }
    m_shortcutKeyPressEventTime.reset();
}

void HotkeyManager::handleRecorderKey(bool down, double eventTime) {
    // A compositor runs a command for the press and one for the release, and the
    // release's call can overtake the press's: a release while the key is up waits for
    // its press. The times the two carry come from two processes and may be a little
    // out of order, so the press takes any waiting release not clearly older than
    // itself; an older one is left over from a press that never arrived.
    if (!down) {
        if (m_shortcutCurrentKeyState) handleCustomShortcutKeyUp(eventTime);
        else m_earlyRecorderKeyUp = eventTime;
        return;
    }
    if (m_shortcutCurrentKeyState) return;  // a repeat of the key held down
    const std::optional<double> early = std::exchange(m_earlyRecorderKeyUp, std::nullopt);
    handleCustomShortcutKeyDown(eventTime);
    if (early && *early > eventTime - kReleaseOvertakeSlack) handleCustomShortcutKeyUp(*early);
}

void HotkeyManager::setupMiddleClickMonitors() {
    if (!m_isMiddleClickToggleEnabled || !m_env.monitor) return;
    m_middleClickMonitor = connect(m_env.monitor, &X11InputMonitor::rawButton, this,
                                   [this](int button, bool down, double) { handleMiddleButton(button, down); });
}

void HotkeyManager::handleMiddleButton(int button, bool down) {
    if (button != 2) return;
    m_middleClickTimer.stop();
    if (down)
        m_middleClickTimer.start(
            std::max(0, m_env.defaults ? int(m_env.defaults->integerValue(settings::middleClickActivationDelay))
                                       : m_middleClickActivationDelay));
}

}  // namespace quillsong
