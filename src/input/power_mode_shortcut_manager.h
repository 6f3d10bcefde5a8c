#pragma once
#include <QList>
#include <QObject>
#include <QUuid>

namespace quillsong {

class DictationControl;
class KeyboardShortcuts;
class PowerModeControl;

// One named shortcut "powerMode_" + the mode's upper-case UUID per Power Mode that has
// a shortcut; its release toggles the recorder with that mode. Follows the store at
// every save: modes that lost their shortcut (or were deleted) have their stored
// combination cleared and their handler removed.
class PowerModeShortcutManager : public QObject {
    Q_OBJECT
public:
    PowerModeShortcutManager(DictationControl& dictationController, KeyboardShortcuts& shortcuts,
                             PowerModeControl* powerModes, QObject* parent = nullptr);
    ~PowerModeShortcutManager() override;

    static QString shortcutName(const QUuid& id);
    void registerShortcuts();
    const QList<QUuid>& registeredPowerModeIds() const { return m_registered; }

private:
    void handleShortcutKeyUp(const QUuid& id);

    DictationControl& m_dictationController;
    KeyboardShortcuts& m_shortcuts;
    PowerModeControl* m_powerModes;
    QList<QUuid> m_registered;
};

}  // namespace quillsong
