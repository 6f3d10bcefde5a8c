#pragma once
// The editor of one preset, in three faces: a new preset (every field), an existing
// one (a built-in preset shows its name, description and icon read-only, hides the
// category and offers "Reset to Default"), and the assistant preset (its trigger words
// and shortcut slot only). Nothing is stored before "Save Changes" ("Done" for the
// assistant), except the trigger words and custom emojis, which store themselves.
#include "model/records/rewrite_preset.h"
#include "ui/ai/icon_picker_popover.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace quillsong {

class AIEnhancementService;
class DataStore;
class EnhancementShortcutSettings;

class PresetIconView;
class UserDefaults;

class PromptEditorView : public QWidget {
    Q_OBJECT
public:
    // `preset` none: a new preset.
    PromptEditorView(std::optional<RewritePreset> preset, AIEnhancementService& enhancement, DataStore& store,
                     UserDefaults& defaults, EnhancementShortcutSettings& shortcuts, QWidget* parent = nullptr);

    static const QStringList& categoryOptions();

    bool isAssistantPreset() const;
    bool isBuiltIn() const { return m_preset && m_preset->isPredefined; }
    QString title() const;
    int shortcutSlot() const { return m_slot; }
    void setShortcutSlot(int slot);  // -1: none
    QPushButton* primaryButton() const { return m_primary; }
    IconPickerPopover* iconPicker() const { return m_picker; }
    QString selectedIcon() const { return m_icon; }

    void save();
    void saveAssistantShortcut();
    void resetToDefault();
    void openIconPicker();

Q_SIGNALS:
    void dismissed();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* buildBody();
    void updatePrimary();
    void storeSlot(const QUuid& id);

    std::optional<RewritePreset> m_preset;
    AIEnhancementService& m_enhancement;
    DataStore& m_store;
    UserDefaults& m_defaults;
    EnhancementShortcutSettings& m_shortcuts;

    QString m_icon;
    int m_slot = -1;
    bool m_isResettingToDefault = false;

    QLineEdit* m_name = nullptr;
    QLabel* m_nameText = nullptr;
    QLineEdit* m_description = nullptr;
    QLabel* m_descriptionText = nullptr;
    QComboBox* m_category = nullptr;
    QPlainTextEdit* m_prompt = nullptr;
    QCheckBox* m_useSystemTemplate = nullptr;
    QCheckBox* m_wrap = nullptr;
    QComboBox* m_slotPicker = nullptr;
    QWidget* m_shortcutRow = nullptr;
    QToolButton* m_iconTile = nullptr;
    PresetIconView* m_iconView = nullptr;
    QPushButton* m_primary = nullptr;
    QPointer<IconPickerPopover> m_picker;
};

}  // namespace quillsong
