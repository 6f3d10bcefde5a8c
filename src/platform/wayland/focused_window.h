#pragma once
#include <QString>

namespace quillsong {

// The window with the keyboard focus, as the compositor reports it.
struct FocusedWindow {
    QString appId;        // Wayland app id (KWin: the desktop file name); empty for an XWayland window
    QString windowClass;  // X11 WM_CLASS class of an XWayland window (KWin: the resource class)
    qint64 processId = 0;
    QString title;
};

}  // namespace quillsong
