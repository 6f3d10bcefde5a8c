#pragma once
#include <QObject>
#include <QStringList>

namespace quillsong {

class DictationControl;
class KeyboardShortcuts;
class PowerModeControl;

// One named shortcut "powerMode_" + the mode's UUID per Power Mode; its key-down
// toggles the recorder with that mode. Re-registered whenever the modes change.
class PowerModeShortcutManager : public QObject {
    Q_OBJECT
public:
    PowerModeShortcutManager(DictationControl& whisperState, KeyboardShortcuts& shortcuts,
                             PowerModeControl* powerModes, QObject* parent = nullptr);
    ~PowerModeShortcutManager() override;

    static QString shortcutName(const QUuid& id);
    void registerShortcuts();

private:
    DictationControl& m_whisperState;
    KeyboardShortcuts& m_shortcuts;
    PowerModeControl* m_powerModes;
    QStringList m_registered;
};

}  // namespace quillsong
