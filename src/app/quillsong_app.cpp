#include "app/quillsong_app.h"

#include "app/announcement_panel.h"
#include "app/announcements_service.h"
#include "app/app_icon.h"
#include "app/launch_defaults.h"
#include "app/log_exporter.h"
#include "app/history_retranscription.h"
#include "app/live_ai_settings.h"
#include "app/menu_bar_manager.h"
#include "app/opened_files.h"
#include "app/service_seams.h"
#include "app/system_info_service.h"
#include "app/tray_menu.h"
#include "app/updater_view_model.h"
#include "audio/sound_manager.h"
#include "dictation/dictation_control_adapter.h"
#include "dictation/whisper_state.h"
#include "dictionary/dictionary_migration_service.h"
#include "dictionary/ui/dictionary_settings_view.h"
#include "engines/model_warmup.h"
#include "enhancement/preset_initialization_service.h"
#include "enhancement/preset_migration_service.h"
#include "file_transcription/recording_cleanup_manager.h"
#include "file_transcription/retention_transcription_cleanup.h"
#include "file_transcription/variation_migration_service.h"
#include "file_transcription/audio_transcription_manager.h"
#include "file_transcription/history_csv_export.h"
#include "file_transcription/last_transcription_actions.h"
#include "file_transcription/ui/history_csv_save_dialog.h"
#include "platform/notifications/toast_presenter.h"
#include "model/credentials/api_key_manager.h"
#include "model/credentials/shell_environment_reader.h"
#include "model/store/data_store.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"
#include "platform/notifications/notification_center.h"
#include "platform/paths/app_paths.h"
#include "power_mode/active_window_service.h"
#include "power_mode/power_mode_control_adapter.h"
#include "power_mode/power_mode_manager.h"
#include "power_mode/power_mode_session_manager.h"
#include "recorder/mini_recorder.h"
#include "recorder/notch_recorder.h"
#include "recorder/whisper_state_recorder_controller.h"
#include "streaming/streaming_transcription_service.h"
#include "enhancement/mlx_local_model_service.h"
#include "enhancement/enhancement_shortcut_settings.h"
#include "ui/ai/ai_providers_view.h"
#include "ui/ai/presets_settings_view.h"
#include "ui/common/notification_manager.h"
#include "ui/history/history_services.h"
#include "ui/history/history_window_controller.h"
#include "ui/main/main_window.h"
#include "ui/main/window_manager.h"
#include "ui/models/model_management_view.h"
#include "ui/transcribe/audio_transcribe_view.h"
#include "ui/settings/settings_pages.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QTimer>

namespace quillsong {
namespace {

const QString kHasCompletedOnboarding = QStringLiteral("hasCompletedOnboarding");
const QString kEnableAnnouncements = QStringLiteral("enableAnnouncements");

void showAlert(AlertStyle style, const QString& title, const QString& text, const QString& button) {
    QMessageBox box(style == AlertStyle::critical ? QMessageBox::Critical : QMessageBox::Warning, title, text);
    box.setTextFormat(Qt::PlainText);
    box.addButton(button, QMessageBox::AcceptRole);
    box.exec();
}

}  // namespace

AppEnvironment AppEnvironment::standard() {
    AppEnvironment env;
    env.defaults = &UserDefaults::standard();
    env.storeFolder = AppPaths::applicationSupport();
    env.openStore = [](const QString& path, QString* error) { return DataStore::open(path, error); };
    env.loadShellEnvironment = [] { ShellEnvironmentReader::shared().loadEnvironment(); };
    env.validateEnvironmentKeys = [] { APIKeyManager::shared().validateEnvironmentKeys(); };
    env.hotkeys = HotkeyEnvironment::standard();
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
    if (m_env.validateEnvironmentKeys) m_env.validateEnvironmentKeys();

    static const Log log("Initialization");
    m_container = buildStoreContainer(m_env.storeFolder, log, m_env.openStore);
    if (m_container.needsStorageWarning()) QTimer::singleShot(0, this, &QuillsongApp::showStorageWarningAlert);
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

    if (m_env.showsToasts) {
        m_notificationManager = std::make_unique<NotificationManager>(OverlayClock::system(), &defaults);
        m_notificationManager->setEscapeSound([](float) { audio::SoundManager::shared().playEscSound(); });
        ToastPresenter::setShared(m_notificationManager.get());
    }
    m_aiService = create<AIService>("AIService");
    UpdaterViewModel::Environment updater;
    updater.defaults = &defaults;
    updater.defaultFeedUrl = m_env.updateFeedUrl;
    updater.openUrl = m_env.openUrl;
    m_updaterViewModel = create<UpdaterViewModel>("UpdaterViewModel", std::move(updater));
    m_enhancementService = create<AIEnhancementService>("AIEnhancementService", *m_aiService, store);
    TranscriptionServiceRegistry::setStreamingServiceFactory(
        streaming::StreamingTranscriptionService::registryFactory(&store));
    m_whisperState = create<WhisperState>("WhisperState", &store, m_enhancementService.get());
    ModelManagementView::setSharedWhisperState(m_whisperState.get());
    m_dictationControl = std::make_unique<WhisperStateDictationControl>(*m_whisperState);
    m_recorderController = std::make_unique<WhisperStateRecorderController>(*m_whisperState);
    const RecorderOverlayManagers overlays = installRecorderOverlays(*m_whisperState, m_recorderController.get());
    m_miniWindowManager = overlays.mini;
    m_notchWindowManager = overlays.notch;
    m_lastTranscription = std::make_unique<LastTranscriptionActions>(*m_whisperState);
    PowerModeSessionManager::shared().configure(m_whisperState.get(), m_enhancementService.get());
    m_liveAISettings = std::make_unique<LiveAISettings>(*m_aiService, *m_enhancementService);
    PowerModeSessionManager::shared().setAISettings(m_liveAISettings.get());
    HotkeyEnvironment hotkeys = m_env.hotkeys;
    hotkeys.defaults = &defaults;
    hotkeys.lastTranscription = m_lastTranscription.get();
    if (!hotkeys.powerModes) {
        m_powerModeControl =
            std::make_unique<PowerModeControlAdapter>(PowerModeManager::shared(), PowerModeSessionManager::shared());
        hotkeys.powerModes = m_powerModeControl.get();
    }
    hotkeys.showHistoryWindow = [this] { m_menuBarManager->openHistoryWindow(); };
    if (!hotkeys.playEscapeSound) hotkeys.playEscapeSound = [] { audio::SoundManager::shared().playEscSound(); };
    m_hotkeyManager = create<HotkeyManager>("HotkeyManager", *m_dictationControl, hotkeys);
    m_windowManager = std::make_unique<WindowManager>(defaults);
    m_menuBarManager = create<MenuBarManager>("MenuBarManager", defaults, *m_windowManager, m_env.trayAvailable);
    m_menuBarManager->modelContainer = &store;
    m_menuBarManager->whisperState = m_whisperState.get();
    HistoryActions historyActions;
    historyActions.shortcuts = hotkeys.shortcuts;
    useEnhancementForVariations(historyActions, *m_enhancementService);
    useRetranscriptionInHistory(historyActions, *m_whisperState);
    historyActions.exportToCSV = [storePtr = &store](const QList<Transcription>& entries,
                                                     std::function<void(const QString&)> done) {
        QuillsongCSVExportService(csvSaveDialogPicker(nullptr)).exportToCSV(entries, *storePtr, std::move(done));
    };
    historyActions.openAISettings = [this] {
        m_menuBarManager->focusMainWindow();
        NotificationCenter::defaultCenter().post(Notifications::navigateToDestination, {},
                                                 {{Notifications::Keys::destination, QStringLiteral("AI Providers")}});
    };
    m_historyWindowController = std::make_unique<HistoryWindowController>(defaults, historyActions);
    m_menuBarManager->showHistoryWindow = [this] {
        m_historyWindowController->showHistoryWindow(*m_menuBarManager->modelContainer);
    };
    connect(m_menuBarManager.get(), &MenuBarManager::menuBarOnlyRefused, this, [] {
        ToastPresenter::shared().showNotification(
            QStringLiteral("The main window stays: this desktop has no system tray"), NotificationType::warning, 4.0);
    });

    m_activeWindowService = &ActiveWindowService::shared();
    m_whisperState->setPowerMode(m_activeWindowService);
    m_creationOrder.append(QStringLiteral("ActiveWindowService"));
    m_prewarmService = create<ModelPrewarmService>("ModelPrewarmService", m_whisperState.get());

    LogExporter::setStandardSystemReport([this] { return systemInfoReport(); });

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
        if (key != kEnableAnnouncements || !m_mainContentActive) return;
        if (m_env.defaults->boolValue(kEnableAnnouncements)) m_announcementsService->startFetching();
        else m_announcementsService->stopFetching();
    });

    QTimer::singleShot(0, m_whisperState.get(),
                       [state = m_whisperState.get()] { state->resetRecordingStateOnLaunch(); });
    // The App Shortcuts of other desktops are the D-Bus methods, served from the
    // moment the process claimed its name; there are no phrases to refresh.
    TranscriptionAutoCleanupService::shared().startMonitoring(store);
}

QString QuillsongApp::systemInfoReport() const {
    return SystemInfoService::generateSystemInfoReport(SystemInfoSources::standard(&m_whisperState->powerMode()));
}

QuillsongApp::~QuillsongApp() {
    if (m_whisperState) LogExporter::setStandardSystemReport(nullptr);
    PowerModeSessionManager::shared().configure(nullptr, nullptr);
    PowerModeSessionManager::shared().setAISettings(nullptr);
    TranscriptionAutoCleanupService::shared().stopMonitoring();
    AudioCleanupManager::shared().stopCleanupTimer();
    if (m_notificationManager && &ToastPresenter::shared() == m_notificationManager.get())
        ToastPresenter::setShared(nullptr);
}

void QuillsongApp::start() {
    if (!m_container.store) return;
    QTimer::singleShot(0, this, [] {
        static const Log log("App");
        log.info(QStringLiteral("Quillsong ready"));
    });
    m_mainWindow =
        std::make_unique<MainWindow>([this](ViewType type, QWidget* parent) { return makePage(type, parent); });
    MainWindow* window = m_mainWindow.get();
    window->setWindowIcon(quillsongIcon());
    connect(window, &MainWindow::mainContentCreated, this, &QuillsongApp::onMainContentCreated);
    connect(window, &MainWindow::onboardingCompleted, this, &QuillsongApp::onboardingCompleted);
    // Ctrl+Q quits from the window as well, also during onboarding, which has no close button.
    auto* quitAction = new QAction(window);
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
        m_trayMenu =
            std::make_unique<TrayMenu>(*m_whisperState, *m_menuBarManager, *m_updaterViewModel, std::move(actions));
        m_trayIcon = std::make_unique<QSystemTrayIcon>(quillsongIcon());
        m_trayIcon->setToolTip(QStringLiteral("Quillsong"));
        m_trayIcon->setContextMenu(m_trayMenu->menu());
        connect(m_trayIcon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger) m_trayMenu->menu()->popup(QCursor::pos());
        });
        m_trayIcon->show();
    }
    // With a tray the application lives on without a window; without one, closing the
    // window is the only way to quit it.
    QApplication::setQuitOnLastWindowClosed(!m_env.trayAvailable);

    if (!m_env.defaults->boolValue(kHasCompletedOnboarding)) {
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

// The pages of the main window; destinations whose pages have not landed show a placeholder.
QWidget* QuillsongApp::makePage(ViewType type, QWidget* parent) {
    switch (type) {
    case ViewType::dictionary:
        return new DictionarySettingsView(*m_container.store, *m_env.defaults, &m_whisperState->whisperPrompt(),
                                          nullptr, parent);
    case ViewType::transcribeAudio:
        return new AudioTranscribeView(*m_whisperState, AudioTranscriptionManager::shared(), parent);
    case ViewType::settings: return makeSettingsPage(*this, m_env.quit, parent);
    case ViewType::audioInput: return makeAudioInputPage(parent);
    case ViewType::permissions: return makePermissionsPage(*this, parent);
    case ViewType::aiProviders:
        return new AIProvidersView(*m_aiService, APIKeyManager::shared(), MLXLocalModelService::shared(),
                                   *m_env.defaults, parent);
    case ViewType::presets:
        return new PresetsSettingsView(*m_enhancementService, *m_container.store, *m_env.defaults,
                                       EnhancementShortcutSettings::shared(), parent);
    default: return makePlaceholderPage(type, parent);
    }
}

void QuillsongApp::onMainContentCreated(ContentView* content) {
    connect(content, &ContentView::appeared, this, &QuillsongApp::mainContentDidAppear);
    connect(content, &ContentView::disappeared, this, &QuillsongApp::mainContentDidDisappear);
    connect(content, &ContentView::historyWindowRequested, this, [this] { m_menuBarManager->openHistoryWindow(); });
}

void QuillsongApp::onboardingCompleted() {
    m_env.defaults->set(kHasCompletedOnboarding, true);
    m_mainWindow->setShowsMainContent(true);
    m_windowManager->configureMainWindow(m_mainWindow.get());
}

void QuillsongApp::showStorageWarningAlert() {
    if (!m_env.alert) return;
    m_env.alert(AlertStyle::warning, QStringLiteral("Storage Warning"),
                QStringLiteral("Quillsong couldn't access its storage location. Your transcriptions will not be saved "
                               "between sessions."),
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
    DictionaryMigrationService::shared().migrateDictionaryIfNeeded(store, *m_env.defaults);
    VariationMigrationService::shared().migrateIfNeeded(store);
    PresetInitializationService::shared().initializeBuiltInPresets(store);
    PresetMigrationService& presetMigrations = PresetMigrationService::shared();
    presetMigrations.migrateCustomPrompts(store);
    presetMigrations.migrateCustomRewritePresets(store);
    presetMigrations.migratePowerModePrompts(PowerModeManager::shared());
    presetMigrations.migrateSelectedPromptId();
    m_enhancementService->loadSelectedPreset();
    m_enhancementService->validateSelectedPreset();
    // A local model chosen before the last quit is loaded again.
    MLXLocalModelService::shared().restoreActiveModel();
    m_updaterViewModel->checkForUpdatesInBackground();
    if (m_env.defaults->boolValue(kEnableAnnouncements)) m_announcementsService->startFetching();
    // Hiding the window stopped the retention observer; showing it again resumes it
    // and catches up on what aged meanwhile.
    if (!TranscriptionAutoCleanupService::shared().isMonitoring())
        TranscriptionAutoCleanupService::shared().startMonitoring(store);
    if (!m_env.defaults->boolValue(TranscriptionAutoCleanupService::keyIsEnabled))
        AudioCleanupManager::shared().startCleanupTimer(store);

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
    QTimer::singleShot(0, m_whisperState.get(), [state = m_whisperState.get()] { state->releaseWhisperContext(); });
    TranscriptionAutoCleanupService::shared().stopMonitoring();
    AudioCleanupManager::shared().stopCleanupTimer();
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
