#pragma once
// The settings of the recorder-only enhancement shortcuts: whether the on-and-off
// shortcut is active, and which preset each preset shortcut slot (0 to 9) selects,
// one preset per slot. Main thread.
#include <QObject>
#include <QString>

#include <optional>

namespace quillsong {

class UserDefaults;

class EnhancementShortcutSettings : public QObject {
    Q_OBJECT
public:
    explicit EnhancementShortcutSettings(UserDefaults& defaults, QObject* parent = nullptr);

    bool isToggleEnhancementShortcutEnabled() const { return m_isToggleEnabled; }
    // Stores the value and posts "appSettingsDidChange", also when it is unchanged.
    void setToggleEnhancementShortcutEnabled(bool enabled);

    // The slot dictionary is read afresh by each of these. A stored value that is no
    // dictionary of integers reads as no slots at all.
    static std::optional<int> slotForPreset(const QString& presetId, UserDefaults& defaults);
    // Gives the preset the slot (taking it from the preset that held it), or clears
    // the preset's slot when `slot` is none.
    static void setSlot(std::optional<int> slot, const QString& presetId, UserDefaults& defaults);
    static std::optional<QString> presetIdForSlot(int slot, UserDefaults& defaults);
    static bool hasAssignedSlots(UserDefaults& defaults);

Q_SIGNALS:
    void toggleEnhancementShortcutEnabledChanged(bool enabled);

private:
    UserDefaults& m_defaults;
    bool m_isToggleEnabled = false;
};

}  // namespace quillsong
