#pragma once
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>

#include "platform/notifications/toast_presenter.h"

namespace quillsong {

class DictationControl;
class KeyboardShortcuts;
struct Shortcut;
class PowerModeControl;
class UserDefaults;

// Keyboard control of a dictation while the recorder shows: Escape twice (or the
// recorded cancel shortcut) cancels, Ctrl+E flips AI enhancement, Ctrl+1 … Ctrl+0 pick
// presets and Alt+1 … Alt+0 Power Modes. These combinations are set, and so grabbed,
// only while the recorder is visible. Main thread only.
class MiniRecorderShortcutManager : public QObject {
    Q_OBJECT
public:
    struct Environment {
        UserDefaults* defaults = nullptr;
        KeyboardShortcuts* shortcuts = nullptr;
        PowerModeControl* powerModes = nullptr;
        std::function<void()> playEscapeSound;
        ToastPresenter* toasts = &ToastPresenter::logOnly();
    };

    inline static const QString kEscapeRecorder = QStringLiteral("escapeRecorder");
    inline static const QString kCancelRecorder = QStringLiteral("cancelRecorder");
    inline static const QString kToggleEnhancement = QStringLiteral("toggleEnhancement");
    static QString promptShortcutName(int index);     // "selectPrompt1" … "selectPrompt10"
    static QString powerModeShortcutName(int index);  // "selectPowerMode1" … "selectPowerMode10"
    // The names set only while the recorder shows (in memory, never stored).
    static QStringList recorderOnlyNames();

    MiniRecorderShortcutManager(DictationControl& dictationController, Environment environment,
                                QObject* parent = nullptr);
    ~MiniRecorderShortcutManager() override;

    void settingsDidChange();

private:
    void recorderShown();
    void recorderHidden();
    void handleEscape();
    void handleCancel();
    void handleToggleEnhancement();
    void handlePresetSlot(int index);
    void handlePowerModeSlot(int index);
    bool isToggleEnhancementShortcutEnabled() const;
    std::optional<Shortcut> toggleEnhancementShortcut() const;  // none when turned off
    void applyToggleEnhancementShortcut();

    DictationControl& m_dictationController;
    Environment m_env;
    std::optional<qint64> m_escFirstPressTime;  // wall clock, ms
    QTimer m_escapeTimeout;
    static constexpr qint64 kEscSecondPressThresholdMs = 1500;
};

}  // namespace quillsong
