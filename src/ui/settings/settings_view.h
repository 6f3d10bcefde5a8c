#pragma once
// The "Settings" page: one scrolling form of sections for the recording hotkeys, the
// named shortcuts, recording feedback, clipboard, recorder style, transcription,
// experimental media handling and general application behaviour.
#include "input/hotkey_manager.h"
#include "ui/settings/cleanup_settings_view.h"

#include <QScrollArea>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QVBoxLayout;

namespace quillsong {

class AnnouncementsService;
class ExpandableSettingsRow;
class KeyboardShortcuts;
class LogExporter;
class MenuBarManager;
class ShortcutRecorder;
class UpdaterViewModel;
class UserDefaults;
class DictationController;
class VADModelManager;
namespace audio {
struct AudioServices;
}

// What the page works on. The hotkey manager, its shortcut registry, the defaults and
// the audio services must be there; without one of the others its control is left out.
struct SettingsServices {
    UserDefaults* defaults = nullptr;
    audio::AudioServices* audio = nullptr;
    HotkeyManager* hotkeys = nullptr;
    KeyboardShortcuts* shortcuts = nullptr;
    DictationController* dictationController = nullptr;
    MenuBarManager* menuBar = nullptr;
    UpdaterViewModel* updater = nullptr;
    AnnouncementsService* announcements = nullptr;
    std::function<void()> quit;
    LogExporter* logExporter = nullptr;  // none: an exporter of the page's own over the standard sources
    // Asks for a custom sound file; none: the desktop's file chooser.
    std::function<QString(QWidget*, const QString&)> chooseSoundFile;
    RetentionCleanup retention;      // the retention services' clean-ups
    VADModelManager* vad = nullptr;  // none: no status of the voice detector's model
};

class SettingsView : public QScrollArea {
    Q_OBJECT
public:
    explicit SettingsView(SettingsServices services, QWidget* parent = nullptr);
    ~SettingsView() override;

    // The hotkey pickers list the options in this order.
    static QList<HotkeyManager::HotkeyOption> hotkeyChoices();
    static const QList<std::pair<QString, double>>& resumeDelayChoices();
    static const QList<std::pair<QString, double>>& restoreDelayChoices();

    QComboBox* hotkeyPicker(int slot) const { return slot == 1 ? m_picker1 : m_picker2; }
    QWidget* hotkey2Row() const { return m_hotkey2Row; }
    QPushButton* addSecondHotkeyButton() const { return m_addSecond; }
    ShortcutRecorder* customRecorder(int slot) const { return slot == 1 ? m_custom1 : m_custom2; }
    ExpandableSettingsRow* row(const QString& label) const;
    QLineEdit* activationDelayField() const { return m_delayField; }
    QMessageBox* openAlert() const { return m_alert; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildShortcuts();
    QWidget* buildAdditionalShortcuts();
    QWidget* buildRecordingFeedback();
    QWidget* buildClipboard();
    QWidget* buildInterface();
    QWidget* buildTranscription();
    QWidget* buildExperimental();
    QWidget* buildVadModelStatus(QWidget* parent, VADModelManager& vad);
    QWidget* buildGeneral();
    QWidget* buildEnhancementShortcuts();
    QWidget* buildDiagnostics();
    QWidget* buildPrivacy();
    QComboBox* makeHotkeyPicker(int slot);
    QComboBox* makeDelayPicker(const QList<std::pair<QString, double>>& choices, std::function<double()> get,
                               std::function<void(double)> set);
    QCheckBox* makeDefaultsToggle(const QString& label, const QString& key, bool fallback);
    void updateHotkeyRows();
    void showResetOnboardingAlert();

    SettingsServices m_s;
    QComboBox* m_picker1 = nullptr;
    QComboBox* m_picker2 = nullptr;
    ShortcutRecorder* m_custom1 = nullptr;
    ShortcutRecorder* m_custom2 = nullptr;
    QWidget* m_hotkey2Row = nullptr;
    QPushButton* m_addSecond = nullptr;
    QLineEdit* m_delayField = nullptr;
    QList<ExpandableSettingsRow*> m_rows;
    QList<QComboBox*> m_resumePickers;
    ExpandableSettingsRow* m_cancelRow = nullptr;
    bool m_isCustomCancelEnabled = false;
    QMessageBox* m_alert = nullptr;
    std::shared_ptr<LogExporter> m_ownLogExporter;
};

}  // namespace quillsong
