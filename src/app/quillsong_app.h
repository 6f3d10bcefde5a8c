#pragma once
#include "app/store_container.h"
#include "audio/microphone_check.h"
#include "model/model_provider.h"
#include "input/hotkey_manager.h"
#include "ui/main/view_type.h"

#include <QList>
#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QSystemTrayIcon;

namespace quillsong {

class ActiveWindowService;
class AnnouncementManager;
class AnnouncementsService;
class AIEnhancementService;
class AIService;
class LlamaLocalModelService;
class EnhancementShortcutSettings;
class AudioCleanupManager;
class ContentView;
class DictationControl;
class HistoryWindowController;
class KeyboardShortcuts;
class LogExporter;
class LastTranscriptionActions;
class MainWindow;
class MenuBarManager;
class MiniWindowManager;
class ModelPrewarmService;
class NotchWindowManager;
class NotificationManager;
class PowerModeControlAdapter;
class RecorderController;
class TranscriptionAutoCleanupService;
class TrayMenu;
class UpdaterViewModel;
class UserDefaults;
class APIKeyManager;
class ActiveWindowService;
class AudioTranscriptionManager;
class BrowserURLService;
class CustomModelManager;
class EmojiManager;
class PowerModeManager;
class PowerModeSessionManager;
class DictationController;
class LocalModelLibrary;
class WindowManager;
namespace audio {
struct AudioServices;
}

enum class AlertStyle { warning, critical };

// What the application is built on. standard() is the real desktop; tests swap in
// temporary folders, a recording alert and a quit they can see.
struct AppEnvironment {
    UserDefaults* defaults = nullptr;
    QString storeFolder;  // holds default.store
    StoreOpener openStore;
    std::function<void()> loadShellEnvironment;                   // starts the read and returns at once
    std::function<void(APIKeyManager&)> validateEnvironmentKeys;  // returns at once
    HotkeyEnvironment hotkeys;
    bool trayAvailable = false;
    // A modal alert with one button; returns once it was dismissed.
    std::function<void(AlertStyle, const QString& title, const QString& text, const QString& button)> alert;
    std::function<void()> quit;
    std::function<void(const QUrl&)> openUrl;
    // Toasts on the screen: the notification manager tells the user. Off, the
    // messages go to `toasts` (none: the log).
    bool showsToasts = false;
    ToastPresenter* toasts = nullptr;
    // The update feed used while the "SUFeedURL" setting is empty; none: no checks
    // unless the setting names a feed.
    QUrl updateFeedUrl;
    // The product's web site, which serves the announcements feed; empty: no polling.
    QString announcementsSiteUrl;
    // The onboarding's checks that reach outside the process; empty: the real ones.
    std::function<QCoro::Task<std::optional<std::pair<ModelProvider, QString>>>()> findHostedModel;
    std::function<QCoro::Task<audio::MicrophoneCheck>(QString uid)> checkMicrophone;

    static AppEnvironment standard();
};

// The application: prepares the settings, opens the store with its fallbacks, creates
// the shared services in their fixed order, and runs the window, the tray and files
// opened with the application. One per process, on the main thread.
class QuillsongApp : public QObject {
    Q_OBJECT
public:
    explicit QuillsongApp(AppEnvironment environment, QObject* parent = nullptr);
    ~QuillsongApp() override;

    // Shows the window (onboarding or main content; hidden in menu-bar-only mode) and
    // the tray icon.
    void start();
    // Runs `then` once the hotkeys are armed (at once when they are, or when there is no
    // hotkey manager). The process builds its windows there, so building them never
    // holds the arming back.
    void whenHotkeysArmed(std::function<void()> then);

    // Files opened with the application: the first supported one goes to the
    // Transcribe Audio page, at once or when the main content appears.
    void handleOpenedFiles(const QList<QUrl>& urls);
    // A second start of the program: bring the window forward.
    void activate();

    void mainContentDidAppear();
    void mainContentDidDisappear();

    // --- for the shell's own parts and tests ---
    UserDefaults& defaults() const { return *m_env.defaults; }
    const StoreContainer& container() const { return m_container; }
    bool containerInitializationFailed() const { return m_container.initializationFailed; }
    audio::AudioServices& audio() const { return *m_audio; }
    APIKeyManager& keys() const { return *m_keys; }
    CustomModelManager& customModels() const { return *m_customModels; }
    PowerModeManager& powerModes() const { return *m_powerModes; }
    PowerModeSessionManager& powerModeSession() const { return *m_powerModeSession; }
    ActiveWindowService& activeWindowService() const { return *m_activeWindowService; }
    LocalModelLibrary& modelLibrary() const { return *m_modelLibrary; }
    DictationController& dictationController() const { return *m_dictationController; }
    // The controller as the hotkeys, the tray and D-Bus see it.
    DictationControl& dictationControl() const { return *m_dictationControl; }
    MiniWindowManager& miniWindowManager() const { return *m_miniWindowManager; }
    NotchWindowManager& notchWindowManager() const { return *m_notchWindowManager; }
    NotificationManager* notificationManager() const { return m_notificationManager.get(); }
    // Where the services tell the user things: the notification manager, or the log.
    ToastPresenter& toasts() const { return *m_toasts; }
    HotkeyManager& hotkeyManager() const { return *m_hotkeyManager; }
    MenuBarManager& menuBarManager() const { return *m_menuBarManager; }
    UpdaterViewModel& updaterViewModel() const { return *m_updaterViewModel; }
    AnnouncementsService& announcementsService() const { return *m_announcementsService; }
    AnnouncementManager& announcementManager() const { return *m_announcementManager; }
    AIEnhancementService& enhancementService() const { return *m_enhancementService; }
    WindowManager& windowManager() const { return *m_windowManager; }
    TranscriptionAutoCleanupService& transcriptionCleanup() const { return *m_transcriptionCleanup; }
    AudioCleanupManager& audioCleanup() const { return *m_audioCleanup; }
    MainWindow* mainWindow() const { return m_mainWindow.get(); }
    TrayMenu* trayMenu() const { return m_trayMenu.get(); }
    QSystemTrayIcon* trayIcon() const { return m_trayIcon.get(); }
    std::optional<QUrl> pendingOpenFileURL() const { return m_pendingOpenFileURL; }
    // The system report with the live state of this application.
    QString systemInfoReport() const;
    // The diagnostics export, with that report; made on first use.
    LogExporter& logExporter();
    // The services in the order they were created.
    QStringList creationOrder() const { return m_creationOrder; }

private:
    void showStorageWarningAlert();
    void showDamagedStoreAlert();
    void showSettingsLoadAlerts();
    void onMainContentCreated(ContentView* content);
    QWidget* makePage(ViewType type, QWidget* parent);
    QWidget* makeOnboarding(QWidget* parent);
    void applyOnboardingState();
    void postOpenFileForTranscription(const QUrl& url);
    template <class T, class... Args>
    std::unique_ptr<T> create(const char* name, Args&&... args);

    AppEnvironment m_env;
    StoreContainer m_container;
    QStringList m_creationOrder;
    const QDateTime m_startedAt = QDateTime::currentDateTime();
    // Declared before the services that keep references to them, so they go last.
    std::unique_ptr<APIKeyManager> m_keys;
    std::unique_ptr<audio::AudioServices> m_audio;
    std::unique_ptr<CustomModelManager> m_customModels;
    std::unique_ptr<PowerModeManager> m_powerModes;
    std::unique_ptr<PowerModeSessionManager> m_powerModeSession;
    std::unique_ptr<BrowserURLService> m_browserURLs;
    std::unique_ptr<ActiveWindowService> m_activeWindowService;
    std::unique_ptr<EmojiManager> m_emojis;
    std::unique_ptr<KeyboardShortcuts> m_shortcuts;  // unless the environment brings its own
    std::unique_ptr<LlamaLocalModelService> m_localModels;
    std::unique_ptr<AIService> m_aiService;
    std::unique_ptr<UpdaterViewModel> m_updaterViewModel;
    std::unique_ptr<AIEnhancementService> m_enhancementService;
    std::unique_ptr<EnhancementShortcutSettings> m_enhancementShortcuts;
    std::unique_ptr<class LiveAISettings> m_liveAISettings;
    std::unique_ptr<NotificationManager> m_notificationManager;
    ToastPresenter* m_toasts = &ToastPresenter::logOnly();
    std::unique_ptr<LocalModelLibrary> m_modelLibrary;
    std::unique_ptr<DictationController> m_dictationController;
    std::unique_ptr<AudioTranscriptionManager> m_fileTranscription;
    std::unique_ptr<DictationControl> m_dictationControl;
    std::unique_ptr<RecorderController> m_recorderController;
    MiniWindowManager* m_miniWindowManager = nullptr;    // owned by the controller
    NotchWindowManager* m_notchWindowManager = nullptr;  // owned by the controller
    std::unique_ptr<LastTranscriptionActions> m_lastTranscription;
    std::unique_ptr<HotkeyManager> m_hotkeyManager;
    std::unique_ptr<WindowManager> m_windowManager;
    std::unique_ptr<MenuBarManager> m_menuBarManager;
    std::unique_ptr<HistoryWindowController> m_historyWindowController;
    std::unique_ptr<PowerModeControlAdapter> m_powerModeControl;
    std::unique_ptr<ModelPrewarmService> m_prewarmService;
    std::unique_ptr<TranscriptionAutoCleanupService> m_transcriptionCleanup;
    std::unique_ptr<AudioCleanupManager> m_audioCleanup;
    std::unique_ptr<LogExporter> m_logExporter;
    std::unique_ptr<AnnouncementManager> m_announcementManager;
    std::unique_ptr<AnnouncementsService> m_announcementsService;
    std::unique_ptr<MainWindow> m_mainWindow;
    std::unique_ptr<TrayMenu> m_trayMenu;
    std::unique_ptr<QSystemTrayIcon> m_trayIcon;
    // Runs in slices after the main content appears, so it lives as long as the app.
    std::unique_ptr<class VariationMigrationService> m_variationMigration;
    std::optional<QUrl> m_pendingOpenFileURL;
    bool m_mainContentActive = false;
};

}  // namespace quillsong
