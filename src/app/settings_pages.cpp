#include "app/settings_pages.h"

#include "app/quillsong_app.h"
#include "audio/audio_services.h"
#include "audio/audio_device_manager.h"
#include "engines/local_model_library.h"
#include "history/recording_cleanup_manager.h"
#include "history/retention_transcription_cleanup.h"
#include "model/store/data_store.h"
#include "ui/settings/audio_input_settings_view.h"
#include "ui/settings/permissions_view.h"
#include "ui/settings/settings_view.h"

#include <QPointer>

#include <memory>

namespace quillsong {
namespace {
// The retention services on the application's store. The last analysis is kept for
// the deletion that may follow it.
RetentionCleanup retentionOn(DataStore* store, TranscriptionAutoCleanupService& transcriptions,
                             AudioCleanupManager& recordings) {
    RetentionCleanup cleanup;
    if (!store) return cleanup;
    QPointer<DataStore> guarded(store);
    auto analysed = std::make_shared<QList<Transcription>>();
    cleanup.cleanupOldTranscriptions = [guarded, &transcriptions]() -> QCoro::Task<void> {
        if (guarded) transcriptions.cleanupOldTranscriptions(*guarded);
        co_return;
    };
    cleanup.analyzeOldAudioFiles = [guarded, analysed, &recordings]() -> QCoro::Task<AudioCleanupInfo> {
        AudioCleanupInfo info;
        if (!guarded) co_return info;
        AudioCleanupManager::Analysis analysis = recordings.analyzeOldAudioFiles(*guarded);
        *analysed = analysis.transcriptions;
        info.fileCount = analysis.fileCount;
        info.totalSize = analysis.totalSize;
        co_return info;
    };
    cleanup.deleteOldAudioFiles = [guarded, analysed,
                                   &recordings](const AudioCleanupInfo&) -> QCoro::Task<AudioCleanupResult> {
        AudioCleanupResult result;
        if (!guarded) co_return result;
        const AudioCleanupManager::Deletion deletion = recordings.deleteOldAudioFiles(*analysed, *guarded);
        result.deletedCount = deletion.deletedCount;
        result.errorCount = deletion.errorCount;
        co_return result;
    };
    cleanup.startAudioCleanupTimer = [guarded, &recordings] {
        if (guarded) recordings.startCleanupTimer(*guarded);
    };
    cleanup.stopAudioCleanupTimer = [&recordings] { recordings.stopCleanupTimer(); };
    return cleanup;
}
}  // namespace

QWidget* makeSettingsPage(QuillsongApp& app, std::function<void()> quit, QWidget* parent) {
    SettingsServices s;
    s.defaults = &app.defaults();
    s.audio = &app.audio();
    s.hotkeys = &app.hotkeyManager();
    s.shortcuts = &app.hotkeyManager().shortcuts();
    s.dictationController = &app.dictationController();
    s.menuBar = &app.menuBarManager();
    s.updater = &app.updaterViewModel();
    s.announcements = &app.announcementsService();
    s.quit = std::move(quit);
    s.logExporter = &app.logExporter();
    s.vad = &app.modelLibrary().vad();
    s.retention = retentionOn(app.container().store.get(), app.transcriptionCleanup(), app.audioCleanup());
    return new SettingsView(std::move(s), parent);
}

QWidget* makeAudioInputPage(QuillsongApp& app, QWidget* parent) {
    return new AudioInputSettingsView(app.audio().devices(), parent);
}

QWidget* makePermissionsPage(QuillsongApp& app, QWidget* parent) {
    return new PermissionsView(app.hotkeyManager(), app.hotkeyManager().shortcuts(), app.defaults(),
                               PermissionsView::openDesktopSettings, parent);
}

}  // namespace quillsong
