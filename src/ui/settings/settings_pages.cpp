#include "ui/settings/settings_pages.h"

#include "app/quillsong_app.h"
#include "ui/settings/audio_input_settings_view.h"
#include "ui/settings/permissions_view.h"
#include "ui/settings/settings_view.h"

namespace quillsong {

QWidget* makeSettingsPage(QuillsongApp& app, std::function<void()> quit, QWidget* parent) {
    SettingsServices s;
    s.defaults = &app.defaults();
    s.hotkeys = &app.hotkeyManager();
    s.shortcuts = &app.hotkeyManager().shortcuts();
    s.whisperState = &app.whisperState();
    s.menuBar = &app.menuBarManager();
    s.updater = &app.updaterViewModel();
    s.announcements = &app.announcementsService();
    s.quit = std::move(quit);
    return new SettingsView(std::move(s), parent);
}

QWidget* makeAudioInputPage(QWidget* parent) { return new AudioInputSettingsView(audio::AudioDeviceManager::shared(), parent); }

QWidget* makePermissionsPage(QuillsongApp& app, QWidget* parent) {
    return new PermissionsView(app.hotkeyManager(), app.hotkeyManager().shortcuts(), PermissionsView::openDesktopSettings,
                               parent);
}

}  // namespace quillsong
