#pragma once
// The main window's Settings, Audio Input and Permissions pages, built on the
// application's services.
#include <functional>

class QWidget;

namespace quillsong {

class QuillsongApp;

QWidget* makeSettingsPage(QuillsongApp& app, std::function<void()> quit, QWidget* parent);
QWidget* makeAudioInputPage(QuillsongApp& app, QWidget* parent);
QWidget* makePermissionsPage(QuillsongApp& app, QWidget* parent);

}  // namespace quillsong
