#pragma once
#include "model/records/rewrite_preset.h"
#include "ui/common/emoji_picker.h"
#include "ui/common/language_picker_popover.h"
#include "ui/power_mode/api_key_entry_sheet.h"
#include "ui/power_mode/app_picker_sheet.h"
#include "ui/power_mode/configuration_form.h"
#include "ui/power_mode/preset_picker_popover.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QVBoxLayout;

namespace quillsong {

class AIEnhancementService;
class AIService;
class APIKeyManager;
class DataStore;
class EmojiManager;
class KeyboardShortcuts;
class LocalModelLibrary;
class PowerModeManager;
class PowerModeSessionManager;
class ShortcutRecorder;
class UserDefaults;

// What the mode pages work with; start-up hands in the application's services.
struct PowerModeServices {
    PowerModeManager* modes = nullptr;
    PowerModeSessionManager* session = nullptr;
    LocalModelLibrary* models = nullptr;
    AIService* ai = nullptr;
    AIEnhancementService* enhancement = nullptr;  // the presets; none: no presets
    DataStore* store = nullptr;                   // where a preset's favourite flag is saved
    APIKeyManager* keys = nullptr;
    KeyboardShortcuts* shortcuts = nullptr;  // none: no shortcut row
    UserDefaults* defaults = nullptr;
    EmojiManager* emojis = nullptr;  // the user's own emojis; none: the emoji button opens no picker
    // The applications to pick from (default: the desktop entries).
    std::function<QList<InstalledApplication>()> installedApps;

    ModeEditorFacts facts(bool ollamaConnected) const;
    QList<RewritePreset> presets() const;
};

// The applications of the desktop entries, with their theme icons.
QList<InstalledApplication> desktopApplications();

// Removes a mode; when it was the active one, the default mode takes its place and is
// applied.
void removeMode(const PowerModeServices& services, const QUuid& id);

// The form that adds or edits a Power Mode. Nothing is stored before Save, except a
// recorded shortcut and a key typed in the key sheet. Emits `dismissed` when it is done.
class ConfigurationView : public QWidget {
    Q_OBJECT
public:
    ConfigurationView(ConfigurationMode mode, PowerModeServices services, QWidget* parent = nullptr);
    ~ConfigurationView() override;

    const ConfigurationForm& form() const { return m_form; }
    ConfigurationForm& mutableForm() { return m_form; }
    bool canSave() const;
    // Save's state and, while it is off, the reason under the bar.
    void updateSaveState();
    QPushButton* saveButton() const { return m_save; }
    QLineEdit* nameField() const { return m_name; }
    QLineEdit* websiteField() const { return m_website; }
    QLabel* websiteError() const { return m_websiteError; }
    ShortcutRecorder* shortcutRecorder() const { return m_recorder; }
    QMessageBox* alert() const { return m_alert; }
    AppPickerSheet* appPicker() const { return m_appPicker; }
    LanguagePickerPopover* languagePicker() const { return m_languagePicker; }
    EmojiPickerView* emojiPicker() const { return m_emojiPicker; }
    PresetPickerPopover* presetPicker() const { return m_presetPicker; }
    APIKeyEntrySheet* apiKeySheet() const { return m_keySheet; }

    // The actions of the form's controls.
    void saveConfiguration();
    void duplicateMode();
    void confirmDelete();
    void leaveWithoutSaving();
    void addWebsite();
    void openAppPicker();
    void openEmojiPicker(QPushButton* anchor);
    void openLanguagePicker();
    void openPresetPicker();
    void showAPIKeySheet(const QString& providerName, std::optional<QUrl> url);
    void selectTranscriptionProvider(ModelProvider provider);
    void selectAIProvider(AIProvider provider);
    // Redraws every row that depends on the form or the services.
    void refresh();

Q_SIGNALS:
    void dismissed();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildGeneral(QVBoxLayout* column);
    void buildTriggers(QVBoxLayout* column);
    void buildOptions(QVBoxLayout* column);
    void rebuildTriggerLists();
    void rebuildTranscription();
    void rebuildAI();
    void seedAIProcessingDefaults();
    void loadOllamaModels();
    void leave(bool saved);
    void leaveFor(const QString& destination);
    void showAlert(const QString& title, const QString& text);
    bool hasShortcut() const;
    QString shortcutName() const;

    PowerModeServices m_s;
    ConfigurationForm m_form;
    QString m_payloadName;
    QString m_searchText;
    QStringList m_ollamaModels;
    bool m_isLoadingOllamaModels = false;
    bool m_prepared = false;
    bool m_left = false;

    QPushButton* m_save = nullptr;
    QLabel* m_saveBlocker = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_website = nullptr;
    QLabel* m_websiteError = nullptr;
    QWidget* m_apps = nullptr;
    QWidget* m_sites = nullptr;
    QWidget* m_transcription = nullptr;
    QWidget* m_ai = nullptr;
    QCheckBox* m_aiSwitch = nullptr;
    ShortcutRecorder* m_recorder = nullptr;
    QPointer<QMessageBox> m_alertGuard;
    QMessageBox* m_alert = nullptr;
    QPointer<AppPickerSheet> m_appPicker;
    QPointer<LanguagePickerPopover> m_languagePicker;
    QPointer<EmojiPickerView> m_emojiPicker;
    QPointer<PresetPickerPopover> m_presetPicker;
    QPointer<APIKeyEntrySheet> m_keySheet;
};

}  // namespace quillsong
