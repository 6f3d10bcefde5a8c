#include "app/quillsong_app.h"

#include "ui/shell/announcement_panel.h"
#include "shell/announcements_service.h"
#include "ui/common/app_icon.h"
#include "shell/log_exporter.h"
#include "app/history_retranscription.h"
#include "app/live_ai_settings.h"
#include "shell/menu_bar_manager.h"
#include "app/opened_files.h"
#include "dictation/dictation_seams.h"
#include "enhancement/ai_enhancement_service.h"
#include "enhancement/ai_service.h"
#include "shell/system_info_service.h"
#include "ui/shell/tray_menu.h"
#include "ui/shell/update_notice_box.h"
#include "shell/updater_view_model.h"
#include "audio/audio_services.h"
#include "audio/media_controller.h"
#include "audio/audio_device_manager.h"
#include "audio/sound_manager.h"
#include "cloud/custom_model_manager.h"
#include "dictation/dictation_control_adapter.h"
#include "dictation/dictation_controller.h"
#include "dictation/model_prewarm_service.h"
#include "dictation/model_sources.h"
#include "dictionary/dictionary_migration_service.h"
#include "dictionary/ui/dictionary_settings_view.h"
#include "engines/local_model_library.h"
#include "enhancement/preset_initialization_service.h"
#include "enhancement/preset_migration_service.h"
#include "history/interrupted_dictations.h"
#include "history/recording_cleanup_manager.h"
#include "history/retention_transcription_cleanup.h"
#include "history/variation_migration_service.h"
#include "file_transcription/audio_transcription_manager.h"
#include "history/history_csv_export.h"
#include "file_transcription/last_transcription_actions.h"
#include "history/ui/history_csv_save_dialog.h"
#include "input/keyboard_shortcuts.h"
#include "platform/evdev/evdev_key_reader.h"
#include "platform/wayland/wayland_session.h"
#include "model/settings/settings_keys.h"
#include "platform/notifications/toast_presenter.h"
#include "model/credentials/api_key_manager.h"
#include "model/credentials/keychain_service.h"
#include "model/credentials/shell_environment_reader.h"
#include "model/store/data_store.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"
#include "platform/logind/shutdown_monitor.h"
#include "platform/notifications/notification_center.h"
#include "platform/paths/app_paths.h"
#include "platform/x11/x11_input_monitor.h"
#include "power_mode/active_window_service.h"
#include "power_mode/browser_url_service.h"
#include "power_mode/power_mode_control_adapter.h"
#include "power_mode/power_mode_manager.h"
#include "power_mode/power_mode_session_manager.h"
#include "recorder/mini_recorder.h"
#include "recorder/notch_recorder.h"
#include "recorder/dictation_recorder_controller.h"
#include "streaming/streaming_transcription_service.h"
#include "enhancement/llama_local_model_service.h"
#include "enhancement/enhancement_shortcut_settings.h"
#include "ui/ai/ai_providers_view.h"
#include "ui/ai/presets_settings_view.h"
#include "ui/common/emoji_catalog.h"
#include "ui/common/notification_manager.h"
#include "ui/history/history_services.h"
#include "ui/history/history_window_controller.h"
#include "ui/main/application_menu.h"
#include "ui/main/main_window.h"
#include "ui/main/window_manager.h"
#include "ui/models/model_management_view.h"
#include "ui/power_mode/mode_compact_row.h"
#include "ui/power_mode/power_mode_view.h"
#include "ui/transcribe/audio_transcribe_view.h"
#include "app/settings_pages.h"
#include "audio/audio_device_manager.h"
#include "model/credentials/model_provider_key_check.h"
#include "ui/onboarding/onboarding_view.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QTimer>

namespace quillsong {
namespace {

// Keeps an alert above every window of ours shown while it is open: a start-up alert
// comes before the main window, and without a window manager the window mapped last
// is the one on top.
class KeepAboveOwnWindows : public QObject {
public:
    explicit KeepAboveOwnWindows(QWidget* alert) : QObject(alert), m_alert(alert) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched != m_alert && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->isWindow())
            QTimer::singleShot(0, m_alert, [alert = m_alert] { alert->raise(); });
        return false;
    }

private:
    QWidget* m_alert;
};

void showAlert(AlertStyle style, const QString& title, const QString& text, const QString& button) {
    QMessageBox box(style == AlertStyle::critical ? QMessageBox::Critical : QMessageBox::Warning, title, text);
    box.setTextFormat(Qt::PlainText);
    box.addButton(button, QMessageBox::AcceptRole);
    new KeepAboveOwnWindows(&box);
    box.exec();
}

}  // namespace

AppEnvironment AppEnvironment::standard() {
    AppEnvironment env;
    env.defaults = &UserDefaults::standard();
    env.storeFolder = AppPaths::applicationSupport();
    env.openStore = [](const QString& path, QString* error) { return DataStore::open(path, error); };
    env.loadShellEnvironment = [] { ShellEnvironmentReader::shared().startLoading(); };
    env.validateEnvironmentKeys = [](APIKeyManager& keys) { keys.validateEnvironmentKeys(); };
    env.hotkeys.monitor = &X11InputMonitor::shared();
    // On a Wayland session the lone modifier hotkeys may come from the input devices.
    if (WaylandSession::isWaylandSession() && env.defaults->boolValue(settings::readInputDevices)) {
        static EvdevKeyReader* reader = new EvdevKeyReader();  // for the process
        if (reader->openCount() > 0 || reader->openKeyboards() > 0) {
            env.hotkeys.keyReader = reader;
            SessionOutcomesTracker::shared().update([](SessionOutcomes& o) { o.deviceKeys = true; });
        } else Log("App").error(QStringLiteral("Cannot read the input devices: %1").arg(reader->error()));
    }
    env.trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    env.alert = showAlert;
    env.quit = [] { QCoreApplication::quit(); };
    env.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    env.showsToasts = true;
    env.updateFeedUrl = UpdaterViewModel::builtInFeedUrl();
    env.announcementsSiteUrl = AnnouncementsService::builtInSiteUrl();
    return env;
}

template <class T, class... Args>
std::unique_ptr<T> QuillsongApp::create(const char* name, Args&&... args) {
    auto service = std::make_unique<T>(std::forward<Args>(args)...);
    m_creationOrder.append(QString::fromLatin1(name));
    return service;
}

QuillsongApp::QuillsongApp(AppEnvironment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment)) {
    UserDefaults& defaults = *m_env.defaults;
    registerDefaultSettings(defaults);
    registerICloudSyncDefault(defaults);
    if (m_env.loadShellEnvironment) m_env.loadShellEnvironment();
    // The one key manager, on the process's Secret Service worker and login shell environment.
    m_keys = std::make_unique<APIKeyManager>(KeychainService::shared(), defaults, ShellEnvironmentReader::shared());
    if (m_env.validateEnvironmentKeys) m_env.validateEnvironmentKeys(*m_keys);

    static const Log log("Initialization");
    m_container = buildStoreContainer(m_env.storeFolder, log, m_env.openStore);
    if (m_container.needsStorageWarning()) QTimer::singleShot(0, this, &QuillsongApp::showStorageWarningAlert);
    if (!m_container.setAsideStore.isEmpty() || !m_container.keptWriteAheadLog.isEmpty())
        QTimer::singleShot(0, this, &QuillsongApp::showDamagedStoreAlert);
    if (!m_container.store) {
        // Not even memory could hold a store: nothing can run. Tell the user once the
        // event loop runs, then end.
        QTimer::singleShot(0, this, [this] {
            if (m_env.alert)
                m_env.alert(AlertStyle::critical, QStringLiteral("Critical Storage Error"),
                            QStringLiteral("Quillsong cannot initialize its storage system. The app cannot continue."),
                            QStringLiteral("Quit"));
            if (m_env.quit) m_env.quit();
        });
        return;
    }
    DataStore& store = *m_container.store;

    m_audio = std::make_unique<audio::AudioServices>(defaults);
    // The feedback sounds are decoded (on a worker) from the first event-loop pass on,
    // so the first dictation's start sound is ready when it plays.
    QTimer::singleShot(0, this, [this] { m_audio->sounds(); });
    // A run killed while it had muted the output for a recording gives the sound back.
    m_audio->media().restoreOutputLeftMuted();
    // The session or the machine ending takes the user's sound server with it: a muted
    // output goes back first, or the server's restore database keeps it muted.
    auto* shutdown = new ShutdownMonitor(this);
    connect(shutdown, &ShutdownMonitor::aboutToShutDown, this, [this] { m_audio->media().giveBackOutput(); });
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(gui, &QGuiApplication::commitDataRequest, this, [this] { m_audio->media().giveBackOutput(); });
    // Custom models still carrying a key in the settings move it into the keychain.
    m_customModels =
        std::make_unique<CustomModelManager>(defaults, [keys = m_keys.get()](const QString& key, const QUuid& modelId) {
            return keys->saveCustomModelAPIKey(key, modelId);
        });
    m_powerModes = std::make_unique<PowerModeManager>(defaults);
    // What could not be read at launch was kept aside: the user learns where.
    QTimer::singleShot(0, this, &QuillsongApp::showSettingsLoadAlerts);
    m_powerModeSession = std::make_unique<PowerModeSessionManager>(defaults);
    m_browserURLs = std::make_unique<BrowserURLService>();
    m_emojis = std::make_unique<EmojiManager>(defaults);
    if (m_env.toasts) m_toasts = m_env.toasts;
    if (m_env.showsToasts) {
        m_notificationManager = std::make_unique<NotificationManager>(OverlayClock::system(), &defaults);
        m_notificationManager->setEscapeSound([this](float) { m_audio->sounds().playEscSound(); });
        m_toasts = m_notificationManager.get();
    }
    // A key write the keyring confirmed too late to wait for, and then refused.
    connect(m_keys.get(), &APIKeyManager::keychainWriteFailed, this,
            [this](const QString& message) { m_toasts->showNotification(message, NotificationType::error, 5.0); });
    m_localModels = std::make_unique<LlamaLocalModelService>(defaults, LlamaLocalModelService::defaultModelsRoot());
    m_aiService = create<AIService>("AIService", defaults, *m_keys, m_localModels.get());
    UpdaterViewModel::Environment updater;
    updater.defaults = &defaults;
    updater.defaultFeedUrl = m_env.updateFeedUrl;
    updater.openUrl = m_env.openUrl;
    updater.present = presentUpdateNoticeInMessageBox;
    m_updaterViewModel = create<UpdaterViewModel>("UpdaterViewModel", std::move(updater));
    m_enhancementService = create<AIEnhancementService>("AIEnhancementService", *m_aiService, store);
    TranscriptionServiceRegistry::setStreamingServiceFactory(
        streaming::StreamingTranscriptionService::registryFactory(defaults, *m_keys, &store));
    m_modelLibrary = create<LocalModelLibrary>(
        "LocalModelLibrary", defaults, model_sources::selectionSources(*m_customModels, *m_powerModes), *m_toasts);
    m_dictationController = create<DictationController>(
        "DictationController", DictationServices{defaults, *m_keys, *m_audio, *m_modelLibrary, *m_toasts}, &store,
        m_enhancementService.get());
    m_dictationControl = std::make_unique<DictationControlAdapter>(*m_dictationController);
    m_fileTranscription = std::make_unique<AudioTranscriptionManager>();
    m_recorderController = std::make_unique<DictationRecorderController>(*m_dictationController, *m_powerModes);
    const RecorderOverlayManagers overlays =
        installRecorderOverlays(*m_dictationController, m_recorderController.get());
    m_miniWindowManager = overlays.mini;
    m_notchWindowManager = overlays.notch;
    m_lastTranscription = std::make_unique<LastTranscriptionActions>(*m_dictationController);
    m_powerModeSession->configure(m_dictationController.get(), m_enhancementService.get());
    m_liveAISettings = std::make_unique<LiveAISettings>(*m_aiService, *m_enhancementService);
    m_powerModeSession->setAISettings(m_liveAISettings.get());
    HotkeyEnvironment hotkeys = m_env.hotkeys;
    hotkeys.defaults = &defaults;
    if (!hotkeys.shortcuts) {
        m_shortcuts = std::make_unique<KeyboardShortcuts>(defaults, hotkeys.monitor, *m_toasts);
        hotkeys.shortcuts = m_shortcuts.get();
    }
    hotkeys.lastTranscription = m_lastTranscription.get();
    hotkeys.toasts = m_toasts;
    if (!hotkeys.powerModes) {
        m_powerModeControl = std::make_unique<PowerModeControlAdapter>(*m_powerModes, *m_powerModeSession);
        hotkeys.powerModes = m_powerModeControl.get();
    }
    hotkeys.showHistoryWindow = [this] { m_menuBarManager->openHistoryWindow(); };
    if (!hotkeys.playEscapeSound) hotkeys.playEscapeSound = [this] { m_audio->sounds().playEscSound(); };
    m_hotkeyManager = create<HotkeyManager>("HotkeyManager", *m_dictationControl, hotkeys);
    m_windowManager = std::make_unique<WindowManager>(defaults);
    m_menuBarManager = create<MenuBarManager>("MenuBarManager", defaults, *m_windowManager, m_env.trayAvailable);
    m_menuBarManager->modelContainer = &store;
    m_menuBarManager->dictationController = m_dictationController.get();
    HistoryActions historyActions;
    historyActions.shortcuts = hotkeys.shortcuts;
    useEnhancementForVariations(historyActions, *m_enhancementService);
    useRetranscriptionInHistory(historyActions, *m_dictationController);
    historyActions.powerModes = [modes = m_powerModes.get()] { return modes->configurations(); };
    historyActions.modeCard = [this](const PowerModeConfig& mode, QWidget* parent) -> QWidget* {
        return new ModeCompactRow(mode, m_modelLibrary->allAvailableModels(), m_enhancementService->fetchAllPresets(),
                                  parent);
    };
    historyActions.exportToCSV = [storePtr = &store](const QList<Transcription>& entries,
                                                     std::function<void(const QString&)> done) {
        QuillsongCSVExportService(csvSaveDialogPicker(nullptr)).exportToCSV(entries, *storePtr, std::move(done));
    };
    historyActions.modeAIOverride = [this](const PowerModeConfig& mode) {
        return modeAIOverride(mode, *m_keys, *m_env.defaults);
    };
    historyActions.openModeSettings = [this] {
        if (!m_windowManager->findMainWindow()) return;
        m_menuBarManager->focusMainWindow();
        QTimer::singleShot(100, this, [] {
            NotificationCenter::defaultCenter().post(Notifications::navigateToDestination, {},
                                                     {{Notifications::Keys::destination, QStringLiteral("Modes")}});
        });
    };
    m_historyWindowController = std::make_unique<HistoryWindowController>(defaults, historyActions);
    m_menuBarManager->showHistoryWindow = [this] {
        m_historyWindowController->showHistoryWindow(*m_menuBarManager->modelContainer);
    };
    connect(m_menuBarManager.get(), &MenuBarManager::menuBarOnlyRefused, this, [this] {
        m_toasts->showNotification(QStringLiteral("The main window stays: this desktop has no system tray"),
                                   NotificationType::warning, 4.0);
    });

    m_activeWindowService = std::make_unique<ActiveWindowService>(*m_powerModes, *m_powerModeSession, *m_browserURLs);
    m_dictationController->setPowerMode(m_activeWindowService.get());
    m_creationOrder.append(QStringLiteral("ActiveWindowService"));
    m_prewarmService = create<ModelPrewarmService>("ModelPrewarmService", defaults, *m_keys, m_modelLibrary.get());
    m_prewarmService->giveWayTo(m_dictationController.get());

    m_announcementManager = std::make_unique<AnnouncementManager>(m_env.openUrl);
    AnnouncementsService::Environment announcements;
    announcements.defaults = &defaults;
    announcements.siteUrl = m_env.announcementsSiteUrl;
    announcements.show = [manager = m_announcementManager.get()](
                             const QString& title, const std::optional<QString>& description,
                             const std::optional<QUrl>& url, std::function<void()> onDismiss) {
        manager->showAnnouncement(title, description, url, std::move(onDismiss));
    };
    m_announcementsService = std::make_unique<AnnouncementsService>(std::move(announcements));
    // The settings page's switch takes effect while the main content is shown.
    connect(&defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key != settings::enableAnnouncements || !m_mainContentActive) return;
        if (m_env.defaults->boolValue(settings::enableAnnouncements)) m_announcementsService->startFetching();
        else m_announcementsService->stopFetching();
    });

    // The launch reset repairs recordings a kill cut short; then every dictation an
    // earlier run left unfinished gets a failed entry with its recording. Both run
    // before the retention's first sweep, so no such recording is taken for an orphan.
    QTimer::singleShot(
        0, m_dictationController.get(),
        [state = m_dictationController.get(), storePtr = &store, startedAt = m_startedAt, toasts = m_toasts] {
            state->resetRecordingStateOnLaunch();
            const InterruptedDictations recovered = recoverInterruptedDictations(
                *storePtr, state->recordingsDirectory(), startedAt, state->recordingsOfThisRun());
            if (const int count = recovered.pendingEntries + recovered.recordingsFiled; count > 0)
                toasts->showNotification(count == 1
                                             ? QStringLiteral("An interrupted dictation is in History, ready to "
                                                              "transcribe again")
                                             : QStringLiteral("%1 interrupted dictations are in History, ready to "
                                                              "transcribe again")
                                                   .arg(count),
                                         NotificationType::info, 5.0);
        });
    // The App Shortcuts of other desktops are the D-Bus methods, served from the
    // moment the process claimed its name; there are no phrases to refresh.
    m_transcriptionCleanup = std::make_unique<TranscriptionAutoCleanupService>(defaults);
    m_audioCleanup = std::make_unique<AudioCleanupManager>(defaults);
    // Both clean-ups run for as long as the process does: for a tray application a
    // closed window is the usual state, and the user's retention rule still holds then.
    m_transcriptionCleanup->startMonitoring(store);
    if (!defaults.boolValue(settings::isTranscriptionCleanupEnabled)) m_audioCleanup->startCleanupTimer(store);
}

LogExporter& QuillsongApp::logExporter() {
    if (!m_logExporter) {
        LogExporter::Environment env = LogExporter::Environment::standard();
        env.systemReport = [this] { return systemInfoReport(); };
        m_logExporter = std::make_unique<LogExporter>(std::move(env));
    }
    return *m_logExporter;
}

QString QuillsongApp::systemInfoReport() const {
    return SystemInfoService::generateSystemInfoReport(SystemInfoSources::standard(
        *m_env.defaults, m_audio->devices(), *m_customModels, *m_powerModes, &m_dictationController->powerMode()));
}

QuillsongApp::~QuillsongApp() {
    if (m_powerModeSession) {
        m_powerModeSession->configure(nullptr, nullptr);
        m_powerModeSession->setAISettings(nullptr);
    }
}

void QuillsongApp::start() {
    if (!m_container.store) return;
    QTimer::singleShot(0, this, [] {
        static const Log log("App");
        log.info(QStringLiteral("Quillsong ready"));
    });
    m_mainWindow =
        std::make_unique<MainWindow>([this](ViewType type, QWidget* parent) { return makePage(type, parent); },
                                     [this](QWidget* parent) { return makeOnboarding(parent); });
    MainWindow* window = m_mainWindow.get();
    window->setWindowIcon(quillsongIcon());
    connect(window, &MainWindow::mainContentCreated, this, &QuillsongApp::onMainContentCreated);
    // The window follows the setting live, whoever writes it (the last onboarding step,
    // the settings page's reset).
    connect(m_env.defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == settings::hasCompletedOnboarding) applyOnboardingState();
    });
    // Ctrl+Q quits from the window as well, also during onboarding, which has no close button.
    auto* quitAction = new QAction(QStringLiteral("Quit Quillsong"), window);
    quitAction->setObjectName(QStringLiteral("quit"));
    quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quitAction, &QAction::triggered, this, [this] {
        if (m_env.quit) m_env.quit();
    });
    window->addAction(quitAction);

    if (m_env.trayAvailable) {
        TrayMenu::Actions actions;
        actions.retryLastTranscription = [this] { m_lastTranscription->retryLastTranscription(); };
        actions.systemInfoReport = [this] { return systemInfoReport(); };
        actions.openUrl = m_env.openUrl;
        actions.quit = m_env.quit;
        m_trayMenu = std::make_unique<TrayMenu>(*m_dictationController, *m_menuBarManager, *m_updaterViewModel,
                                                std::move(actions));
        m_trayIcon = std::make_unique<QSystemTrayIcon>(quillsongIcon());
        m_trayIcon->setToolTip(QStringLiteral("Quillsong"));
        m_trayIcon->setContextMenu(m_trayMenu->menu());
        connect(m_trayIcon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger) m_trayMenu->menu()->popup(QCursor::pos());
        });
        m_trayIcon->show();
    }
    ApplicationMenuItems menuItems;
    menuItems.updater = m_updaterViewModel.get();
    if (m_trayMenu) menuItems.commands = m_trayMenu->shortcutActions();
    menuItems.quit = quitAction;
    window->setApplicationMenu(makeApplicationMenu(menuItems, window));
    // With a tray the application lives on without a window; without one, closing the
    // window is the only way to quit it.
    QApplication::setQuitOnLastWindowClosed(!m_env.trayAvailable);

    if (!m_env.defaults->boolValue(settings::hasCompletedOnboarding)) {
        window->setShowsMainContent(false);
        m_windowManager->configureOnboardingWindow(window);
        return;
    }
    window->setShowsMainContent(true);
    if (m_menuBarManager->isMenuBarOnly()) {
        // Hidden from the start: the content counts as shown, as a window ordered out.
        m_windowManager->registerMainWindow(window);
        mainContentDidAppear();
    } else {
        m_windowManager->configureMainWindow(window);
    }
    m_menuBarManager->updateAppActivationPolicy();
}

void QuillsongApp::whenHotkeysArmed(std::function<void()> then) {
    if (!m_hotkeyManager || m_hotkeyManager->isArmed()) {
        then();
        return;
    }
    connect(m_hotkeyManager.get(), &HotkeyManager::armed, this, std::move(then), Qt::SingleShotConnection);
}

// The pages of the main window; destinations whose pages have not landed show a placeholder.
QWidget* QuillsongApp::makePage(ViewType type, QWidget* parent) {
    switch (type) {
    case ViewType::powerMode: {
        PowerModeServices services;
        services.modes = m_powerModes.get();
        services.session = m_powerModeSession.get();
        services.models = m_modelLibrary.get();
        services.ai = m_aiService.get();
        services.enhancement = m_enhancementService.get();
        services.store = m_container.store.get();
        services.keys = m_keys.get();
        services.emojis = m_emojis.get();
        services.shortcuts = &m_hotkeyManager->shortcuts();
        services.defaults = m_env.defaults;
        return new PowerModeView(std::move(services), parent);
    }
    case ViewType::dictionary:
        return new DictionarySettingsView(*m_container.store, *m_env.defaults, &m_modelLibrary->whisperPrompt(),
                                          nullptr, parent);
    case ViewType::models: return new ModelManagementView(*m_modelLibrary, *m_keys, *m_customModels, parent);
    case ViewType::transcribeAudio:
        return new AudioTranscribeView(*m_dictationController, *m_fileTranscription, parent);
    case ViewType::settings: return makeSettingsPage(*this, m_env.quit, parent);
    case ViewType::audioInput: return makeAudioInputPage(*this, parent);
    case ViewType::permissions: return makePermissionsPage(*this, parent);
    case ViewType::aiProviders:
        return new AIProvidersView(*m_aiService, *m_keys, *m_localModels, *m_env.defaults, parent);
    case ViewType::presets:
        if (!m_enhancementShortcuts)
            m_enhancementShortcuts = std::make_unique<EnhancementShortcutSettings>(*m_env.defaults);
        return new PresetsSettingsView(*m_enhancementService, *m_container.store, *m_env.defaults,
                                       *m_enhancementShortcuts, parent);
    default: return makePlaceholderPage(type, parent);
    }
}

void QuillsongApp::onMainContentCreated(ContentView* content) {
    connect(content, &ContentView::appeared, this, &QuillsongApp::mainContentDidAppear);
    connect(content, &ContentView::disappeared, this, &QuillsongApp::mainContentDidDisappear);
    connect(content, &ContentView::historyWindowRequested, this, [this] { m_menuBarManager->openHistoryWindow(); });
}

QWidget* QuillsongApp::makeOnboarding(QWidget* parent) {
    OnboardingServices services;
    services.models = m_modelLibrary.get();
    services.devices = &m_audio->devices();
    services.hotkeys = m_hotkeyManager.get();
    services.shortcuts = &m_hotkeyManager->shortcuts();
    services.findHostedModel = m_env.findHostedModel ? m_env.findHostedModel : [keys = m_keys.get()] {
        return defaultVerificationModel(*keys);
    };
    services.checkMicrophone = m_env.checkMicrophone;
    services.waylandSession = isWaylandSession();
    services.complete = [defaults = m_env.defaults] { defaults->set(settings::hasCompletedOnboarding, true); };
    auto* view = new OnboardingView(std::move(services), parent);
    return view;
}

void QuillsongApp::applyOnboardingState() {
    if (!m_mainWindow) return;
    const bool completed = m_env.defaults->boolValue(settings::hasCompletedOnboarding);
    if (completed == m_mainWindow->showsMainContent()) return;
    m_mainWindow->setShowsMainContent(completed);
    if (completed) m_windowManager->configureMainWindow(m_mainWindow.get());
    else m_windowManager->configureOnboardingWindow(m_mainWindow.get());
}

void QuillsongApp::showStorageWarningAlert() {
    if (!m_env.alert) return;
    if (!m_container.newerStore.isEmpty()) {
        m_env.alert(AlertStyle::warning, QStringLiteral("Storage Warning"),
                    QStringLiteral("The history store %1 was made by a newer version of Quillsong. It is left "
                                   "untouched; your transcriptions will not be saved between sessions until you use "
                                   "that version again.")
                        .arg(QDir::toNativeSeparators(m_container.newerStore)),
                    QStringLiteral("OK"));
        return;
    }
    m_env.alert(AlertStyle::warning, QStringLiteral("Storage Warning"),
                QStringLiteral("Quillsong couldn't access its storage location. Your transcriptions will not be saved "
                               "between sessions."),
                QStringLiteral("OK"));
}

void QuillsongApp::showSettingsLoadAlerts() {
    if (!m_env.alert) return;
    const UserDefaults& defaults = *m_env.defaults;
    // The settings' own report says why, and where the unreadable file was moved.
    if (!defaults.loadError().isEmpty())
        m_env.alert(AlertStyle::warning, QStringLiteral("Settings Could Not Be Read"), defaults.loadError(),
                    QStringLiteral("OK"));
    if (!m_powerModes->loadError().isEmpty()) {
        // The newest copy kept: the base name, or the last of its numbered siblings.
        QString keptUnder = settings::powerModeConfigurationsV2Unreadable;
        for (int n = 2;
             defaults.hasStoredValue(settings::powerModeConfigurationsV2Unreadable + QStringLiteral(".%1").arg(n)); ++n)
            keptUnder = settings::powerModeConfigurationsV2Unreadable + QStringLiteral(".%1").arg(n);
        m_env.alert(AlertStyle::warning, QStringLiteral("Power Modes Could Not Be Read"),
                    QStringLiteral("Quillsong could not read all of its Power Modes; the ones it could read are kept. "
                                   "The stored list was kept unchanged as the setting \"%1\" in %2.")
                        .arg(keptUnder, QDir::toNativeSeparators(defaults.filePath())),
                    QStringLiteral("OK"));
    }
}

void QuillsongApp::showDamagedStoreAlert() {
    if (!m_env.alert) return;
    if (m_container.setAsideStore.isEmpty()) {
        const QFileInfo log(m_container.keptWriteAheadLog);
        m_env.alert(AlertStyle::warning, QStringLiteral("History May Be Incomplete"),
                    QStringLiteral("The history store's write-ahead log was damaged, so the newest entries may be "
                                   "incomplete. A copy of the log was kept as \"%1\" in %2.")
                        .arg(log.fileName(), QDir::toNativeSeparators(log.absolutePath())),
                    QStringLiteral("OK"));
        return;
    }
    const QFileInfo kept(m_container.setAsideStore);
    m_env.alert(AlertStyle::warning, QStringLiteral("History Store Damaged"),
                QStringLiteral("Quillsong could not read its history store, so it started a new one. The damaged "
                               "file was kept as \"%1\" in %2.")
                    .arg(kept.fileName(), QDir::toNativeSeparators(kept.absolutePath())),
                QStringLiteral("OK"));
}

void QuillsongApp::mainContentDidAppear() {
    if (m_mainContentActive) return;
    m_mainContentActive = true;
    if (m_container.initializationFailed) {
        if (m_env.alert)
            m_env.alert(AlertStyle::critical, QStringLiteral("Critical Storage Error"),
                        QStringLiteral("Quillsong cannot initialize its storage system. The app cannot continue.\n\n"
                                       "Please try reinstalling the app or contact support if the issue persists."),
                        QStringLiteral("Quit"));
        if (m_env.quit) m_env.quit();
        return;
    }
    DataStore& store = *m_container.store;
    // The dictionary migration comes first, then the variation and preset migrations.
    UserDefaults& defaults = *m_env.defaults;
    DictionaryMigrationService().migrateDictionaryIfNeeded(store, defaults);
    // It reads every transcription: slice by slice, so the hotkey is answered meanwhile.
    if (!m_variationMigration) m_variationMigration = std::make_unique<VariationMigrationService>(defaults);
    if (!m_variationMigration->isRunning()) m_variationMigration->migrateIfNeeded(store);
    PresetInitializationService(defaults).initializeBuiltInPresets(store);
    PresetMigrationService presetMigrations(defaults);
    presetMigrations.migrateCustomPrompts(store);
    presetMigrations.migrateCustomRewritePresets(store);
    presetMigrations.migratePowerModePrompts(*m_powerModes);
    presetMigrations.migrateSelectedPromptId();
    m_enhancementService->loadSelectedPreset();
    m_enhancementService->validateSelectedPreset();
    // A local model chosen before the last quit is loaded again.
    m_localModels->restoreActiveModel();
    // The update check (and the TLS it loads) waits a second, until the start has
    // settled and the hotkeys are armed; it is made only while automatic checks are on.
    QTimer::singleShot(1000, m_updaterViewModel.get(),
                       [updater = m_updaterViewModel.get()] { updater->checkAtStart(); });
    if (m_env.defaults->boolValue(settings::enableAnnouncements)) m_announcementsService->startFetching();
    // Showing the window catches up on the recordings that aged meanwhile.
    if (!m_transcriptionCleanup->isMonitoring()) m_transcriptionCleanup->startMonitoring(store);
    if (!defaults.boolValue(settings::isTranscriptionCleanupEnabled)) m_audioCleanup->startCleanupTimer(store);

    if (m_pendingOpenFileURL) {
        const QUrl url = *m_pendingOpenFileURL;
        m_pendingOpenFileURL.reset();
        NotificationCenter::defaultCenter().post(
            Notifications::navigateToDestination, {},
            {{Notifications::Keys::destination, QStringLiteral("Transcribe Audio")}});
        QTimer::singleShot(300, this, [this, url] { postOpenFileForTranscription(url); });
    }
}

void QuillsongApp::mainContentDidDisappear() {
    if (!m_mainContentActive) return;
    m_mainContentActive = false;
    if (m_announcementsService) m_announcementsService->stopFetching();
    QTimer::singleShot(0, m_dictationController.get(),
                       [state = m_dictationController.get()] { state->releaseWhisperContext(); });
}

void QuillsongApp::handleOpenedFiles(const QList<QUrl>& urls) {
    const std::optional<QUrl> file = firstSupportedMediaFile(urls);
    if (!file || !m_container.store) return;
    static const Log log("AppDelegate");
    log.notice(QStringLiteral("Opened file for Transcribe Audio: %1").arg(file->fileName()));
    if (m_windowManager->findMainWindow()) {
        m_menuBarManager->focusMainWindow();
        NotificationCenter::defaultCenter().post(
            Notifications::navigateToDestination, {},
            {{Notifications::Keys::destination, QStringLiteral("Transcribe Audio")}});
        const QUrl url = *file;
        QTimer::singleShot(0, this, [this, url] { postOpenFileForTranscription(url); });
    } else {
        m_pendingOpenFileURL = *file;
    }
}

void QuillsongApp::postOpenFileForTranscription(const QUrl& url) {
    NotificationCenter::defaultCenter().post(Notifications::openFileForTranscription, {},
                                             {{Notifications::Keys::url, url}});
}

void QuillsongApp::activate() {
    static const Log log("AppDelegate");
    log.notice(QStringLiteral("Another start asked for the window"));
    if (m_mainWindow) WindowManager::bringToFront(m_mainWindow.get());
}

}  // namespace quillsong
