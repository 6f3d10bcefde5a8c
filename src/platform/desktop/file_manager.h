#pragma once
#include <QString>

namespace quillsong {

// Shows `path` selected in the desktop's file manager, through the file manager's
// org.freedesktop.FileManager1 interface on the session bus; where no file manager
// answers, opens the folder that holds the file instead. Returns at once: the call
// and its fallback run on the event loop.
void showInFileManager(const QString& path);

}  // namespace quillsong
