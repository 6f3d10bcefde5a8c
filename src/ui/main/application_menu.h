#pragma once
// The main window's application menu. Linux desktops have no global menu bar of the
// application, so the window carries its own behind a menu button in the sidebar's
// header, as GNOME and KDE applications do (F10 opens it): "About Quillsong",
// "Check for Updates…" right after it, then the window's keyboard commands with their
// keys, and "Quit Quillsong" last.
#include <QList>

#include <functional>

class QAction;
class QDialog;
class QMenu;
class QWidget;

namespace quillsong {

class UpdaterViewModel;

struct ApplicationMenuItems {
    UpdaterViewModel* updater = nullptr;  // none: "Check for Updates…" stays disabled
    QList<QAction*> commands;             // the window's shortcuts (kept by their owner)
    QAction* quit = nullptr;              // shown last, after a separator
};

// A menu owned by `parent`; its actions follow the updater's state while it lives.
QMenu* makeApplicationMenu(const ApplicationMenuItems& items, QWidget* parent);

// The "About Quillsong" window (name, version, what the program does), non-modal; one
// at a time per parent.
QDialog* showAboutDialog(QWidget* parent);

}  // namespace quillsong
